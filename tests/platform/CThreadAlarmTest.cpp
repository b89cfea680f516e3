/*
 * Checks an alarm that breaks a thread out of a blocking system call by sending it a signal. The
 * tests let a thread read from an empty pipe and look at how the read ends, with the alarm set for
 * later, set for at once, or created while its signal is blocked. Two more cover the signal mask:
 * other signals are held back while the alarm exists, and the thread's own mask returns when it is
 * gone.
 */
#include "platform/CThreadAlarm.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A pipe that nobody writes to: a read of it waits until a signal ends it.
class CThreadAlarmTest : public testing::Test {
protected:
    CThreadAlarmTest() { EXPECT_EQ(pipe(m_pipe), 0); }
    ~CThreadAlarmTest() override {
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

    // On a thread of its own: how the read ended.
    int ReadUntilInterrupted(std::chrono::nanoseconds after, bool blockFirst) {
        // A thread of its own keeps the changed signal mask away from the test runner's thread.
        return std::async(std::launch::async,
                          [&] {
                              if (blockFirst) {
                                  sigset_t alarm;
                                  sigemptyset(&alarm);
                                  sigaddset(&alarm, CThreadAlarm::Signal());
                                  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
                              }
                              CThreadAlarm threadAlarm;
                              EXPECT_EQ(threadAlarm.Error(), 0);
                              // The second argument is the interval at which the ring repeats.
                              // With `after` at 0 ms the first signal may land before read has
                              // begun and interrupt nothing; the next one, 10 ms later, ends the
                              // wait.
                              threadAlarm.Ring(after, 10ms);
                              char byte = 0;
                              const ssize_t result = read(m_pipe[0], &byte, 1);
                              // errno is taken while the alarm still exists; its destructor runs
                              // after the value is computed and cannot disturb it.
                              return result < 0 ? errno : 0;
                          })
            .get();
    }

    int m_pipe[2] = {-1, -1};
};

TEST_F(CThreadAlarmTest, ARingEndsAWaitingCallWithEintr) {
    EXPECT_EQ(ReadUntilInterrupted(50ms, false), EINTR);
}

TEST_F(CThreadAlarmTest, ARingAtOnceThatLandsBeforeTheWaitIsRungAgain) {
    EXPECT_EQ(ReadUntilInterrupted(0ms, false), EINTR);
}

// A caller may block signals in its worker threads.
TEST_F(CThreadAlarmTest, ASignalTheThreadBlockedGetsThroughWhileTheAlarmExists) {
    EXPECT_EQ(ReadUntilInterrupted(20ms, true), EINTR);
}

// Written in a signal handler, hence atomic. It is not set back to false, so it serves a single
// test run.
std::atomic<bool> s_otherSignalHandled{false};

// Another signal with a handler that does not restart calls: it must wait until the alarm is
// gone, or it would end the wait as if the alarm had rung.
TEST_F(CThreadAlarmTest, NoOtherSignalEndsTheWaitWhileTheAlarmExists) {
    struct sigaction action {};
    // sa_flags stays zero, so SA_RESTART is off and a read interrupted by this handler would fail
    // with EINTR.
    action.sa_handler = [](int) { s_otherSignalHandled = true; };
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    sigaction(SIGUSR1, &action, &before);
    std::promise<pthread_t> started;
    auto waiter = std::async(std::launch::async, [&] {
        bool handledDuringTheWait = false;
        {
            CThreadAlarm threadAlarm;
            // Announced only once the alarm exists, so SIGUSR1 cannot arrive before it is held
            // back.
            started.set_value(pthread_self());
            threadAlarm.Ring(300ms, 10ms);
            char byte = 0;
            const ssize_t result = read(m_pipe[0], &byte, 1);
            EXPECT_EQ(result, -1);
            // The read returns -1 whichever signal ended it; this flag, read before the alarm
            // goes, tells the two apart.
            handledDuringTheWait = s_otherSignalHandled;
        }
        // Restoring the mask delivers the pending SIGUSR1 before the destructor's scope is left,
        // so the second value must be true.
        return std::pair(handledDuringTheWait, s_otherSignalHandled.load());
    });
    pthread_kill(started.get_future().get(), SIGUSR1);
    const auto [duringTheWait, afterTheAlarm] = waiter.get();
    // Put back only after the waiter has finished: the default action of SIGUSR1 would end the
    // process.
    sigaction(SIGUSR1, &before, nullptr);

    EXPECT_FALSE(duringTheWait);
    EXPECT_TRUE(afterTheAlarm);
}

TEST(CThreadAlarm, TheThreadsOwnBlockIsBackOnceTheAlarmIsGone) {
    const bool blockedAfter = std::async(std::launch::async, [] {
                                  sigset_t alarm;
                                  sigemptyset(&alarm);
                                  sigaddset(&alarm, CThreadAlarm::Signal());
                                  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
                                  { const CThreadAlarm threadAlarm; }
                                  sigset_t now;
                                  // With a null set nothing is changed and the current mask is
                                  // just read out.
                                  pthread_sigmask(SIG_BLOCK, nullptr, &now);
                                  return sigismember(&now, CThreadAlarm::Signal()) == 1;
                              }).get();

    EXPECT_TRUE(blockedAfter);
}

} // namespace
