/*
 * Runs a check as user 65534 in a forked child when root, else directly; the child's exit status
 * carries the result.
 */
#include "unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace varno::testing {

bool runUnprivileged(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    // Groups and gid are dropped first, since after setuid gives up root they can no longer be
    // changed; exit code 2 marks this failure.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace varno::testing
