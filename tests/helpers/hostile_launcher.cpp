// Starts a program the way some launchers and services do: with SIGCHLD and
// SIGPIPE ignored and the quit signals blocked, all of which the program
// inherits. Usage: hostile_launcher PROGRAM [ARGUMENT...]
#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: hostile_launcher PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGCHLD, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  execv(argv[1], argv + 1);
  std::perror("hostile_launcher: exec");
  return 127;
}
