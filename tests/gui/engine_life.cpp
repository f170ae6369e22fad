/*
 * Drives a fixture page in step with a test and supplies the shell script its engine runs. A cue
 * is a script file put into the page's folder, and the page's answer is its opening of a done
 * file, which an inotify watch on that folder reports. Batches seen so far collect in a set, so
 * one wait may pick up answers that a later wait asks for. The process lookups read the process
 * table afresh on each call.
 */
#include "gui/engine_life.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "support/temp_dir.h"

namespace tarsel::test {

CuedPage::CuedPage(TestBundle& bundle) : uiDir_(bundle.uiDir()) {
  bundle.usePage("cued");
  // The page loads doneN.js once it has gone through batch N; the open is
  // what the test sees.
  for (int n = 1; n <= kBatches; ++n)
    writeFile(uiDir_ + "/done" + std::to_string(n) + ".js", "\n");
  // The watch starts after the done files are written, or writing them would count as the page
  // opening them. Non-blocking reads let forget() stop once the queue is empty.
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0) ::inotify_add_watch(watch_, uiDir_.c_str(), IN_OPEN);
}

CuedPage::~CuedPage() {
  if (watch_ >= 0) ::close(watch_);
}

// Drains the queued events as well as the set; an open left over from the earlier run would
// otherwise mark a batch of the next one as done.
void CuedPage::forget() {
  alignas(inotify_event) char buf[4096];
  while (watch_ >= 0 && ::read(watch_, buf, sizeof buf) > 0) {
  }
  done_.clear();
}

void CuedPage::cue(int n, const nlohmann::json& messages, bool last) {
  // Whole or not at all, for a page that may load it any moment.
  std::string path = uiDir_ + "/cue" + std::to_string(n) + ".js";
  writeFile(path + ".tmp",
            "window.CUE = " + messages.dump() + ";\nwindow.CUE_LAST = " + (last ? "true" : "false") + ";\n");
  // A rename within one folder replaces the name in a single step, so a reader never meets half a
  // cue.
  std::rename((path + ".tmp").c_str(), path.c_str());
}

bool CuedPage::waitDone(int n, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string name = "done" + std::to_string(n) + ".js";
  for (;;) {
    if (done_.count(n)) return true;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // Without a watch no event can come, so the wait fails at once, unless the batch is already in
    // the set.
    if (left <= 0 || watch_ < 0) return false;
    pollfd p{watch_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t got = ::read(watch_, buf, sizeof buf);
    // One read can return several records of varying size, each a header followed by `len` bytes
    // of name and padding.
    for (ssize_t at = 0; got > 0 && at < got;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      std::string file = e->len > 0 ? e->name : "";
      // "done" and ".js" take 7 characters, so a longer name has something between them:
      // "done3.js" has 8, and atoi reads 3 from offset 4. Cue files in the same folder are passed
      // over.
      if (file.rfind("done", 0) == 0 && file.size() > 7 && file.compare(file.size() - 3, 3, ".js") == 0)
        done_.insert(std::atoi(file.c_str() + 4));
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

nlohmann::json runMessage(int id, std::vector<std::string> args) {
  return {{"type", "run"}, {"id", id}, {"args", std::move(args)}, {"paths", {"/s/a.ptx"}}};
}

// The run's own arguments follow "--flux --lang en", so the first is $4 and the second $5.
// `queries` comes first and can exit before the defaults answer. A hold gives up after 600 sleeps
// of 0.1 s, about a minute, so no process waits forever.
std::string engineScript(const std::string& queries) {
  return queries +
         "\n"
         "case \"$1\" in\n"
         "  --pro-tools) echo idle; exit 0 ;;\n"
         "  --installed) echo '{\"state\":\"ok\"}'; exit 0 ;;\n"
         "  --flux) ;;\n"
         "  *) exit 0 ;;\n"
         "esac\n"
         "m=\"$MARKS\"\n"
         "hold() { i=0; while [ ! -e \"$m/$1\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; }\n"
         "mebibyte() { head -c 1048576 /dev/zero; }\n"
         "case \"$4\" in\n"
         "  hold-out|hold-err|hold-both)\n"
         "    echo '{\"n\":1}'; echo '{\"n\":2}'; echo bye >&2\n"
         "    case \"$4\" in\n"
         "      hold-out) (exec 2>&-; hold release; mebibyte; : > \"$m/holder-done\") & ;;\n"
         "      hold-err) (exec >&-; hold release; mebibyte >&2; : > \"$m/holder-done\") & ;;\n"
         "      hold-both) (hold release; mebibyte; mebibyte >&2; : > \"$m/holder-done\") & ;;\n"
         "    esac\n"
         "    exit 3 ;;\n"
         "  wait-for) : > \"$m/$5-started\"; hold \"$5\"; echo '{\"n\":1}' ;;\n"
         "  slow) : > \"$m/slow-started\"; sleep 5; echo '{\"n\":1}'; : > \"$m/slow-ended\" ;;\n"
         "  mark) : > \"$m/$5\"; echo '{\"n\":1}' ;;\n"
         "  flood) head -c \"$5\" /dev/zero | tr '\\000' a; printf '\\n{\"n\":2}\\n' ;;\n"
         "  *) echo '{\"n\":1}' ;;\n"
         "esac\n";
}

std::vector<ProcessEntry> childrenNamed(pid_t parent, const std::string& name) {
  std::vector<ProcessEntry> found;
  for (auto& e : processTable()) {
    // An exited child stays in the table as a zombie until its parent reaps it.
    if (e.parent != parent || e.state == 'Z' || e.state == 'X') continue;
    if (e.exe.size() >= name.size() && e.exe.compare(e.exe.size() - name.size(), name.size(), name) == 0)
      found.push_back(std::move(e));
  }
  return found;
}

std::vector<ProcessEntry> keepersOf(pid_t parent) {
  // The leading slash makes the suffix match the whole file name, not just its end.
  return childrenNamed(parent, "/tarsel-keep-output");
}

}  // namespace tarsel::test
