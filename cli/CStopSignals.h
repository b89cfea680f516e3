#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM delivered as Qt signals on the thread that made the object: the handler
// only writes the signal's number into a pipe, which the event loop watches. Threads that
// must not be interrupted (a send waiting in the kernel) keep both signals blocked, see
// BlockInThisThread. One object in the process's life: its pipe stays open to the end, and
// from the object's end on the process ignores both signals. SIGHUP, a terminal gone, stops
// nothing: from the object's start on the process ignores it.
class CStopSignals : public QObject {
    Q_OBJECT

public:
    CStopSignals();
    ~CStopSignals() override;
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Threads started from the calling thread afterwards inherit the block.
    static void BlockInThisThread(bool block);

signals:
    void Interrupted();
    void Terminated();

private:
    void Deliver();

    int m_readEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
