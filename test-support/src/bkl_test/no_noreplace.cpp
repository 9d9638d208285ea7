/*
 * Runs a test body in a child through `run_in_child` after installing a seccomp filter that makes
 * renameat2 fail with EINVAL and lets every other system call through.
 */
#include "bkl_test/no_noreplace.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

#include "bkl_test/in_child.hpp"

namespace bkl_test {

namespace {

// Every renameat2 fails with EINVAL; every other call goes through.
bool refuse_renameat2() {
  // Loads the call number; on a match it falls through to the EINVAL return, otherwise it jumps
  // one instruction to allow.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // No-new-privileges comes first, since without it an unprivileged process may not install a
  // filter.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

}  // namespace

std::optional<std::string> run_without_noreplace_rename(const std::function<std::string()>& body) {
  return run_in_child(refuse_renameat2, body);
}

}  // namespace bkl_test
