#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// Runs code as another user, in a child process: permission bits and owners do not stop
// root, whom the tests run as. What the code returns comes back as text.
class CChildAsUser {
public:
    static constexpr uid_t kNobody = 65534;
    // A user who owns nothing the test did not give them.
    static constexpr uid_t kStranger = 4242;

    // The code's answer; "<no answer>" when the child could not become the user or died.
    static std::string Run(uid_t user, const std::function<std::string()>& code);
};
