// tarsel-convert, demo edition.
//
// A stand-in for the real conversion engine, so that the shell and its page
// can be run and shown end to end on a machine without Pro Tools. It speaks
// the engine's command line, inspects the sessions it is given honestly
// (existence, kind, size, name, readability) and reports progress as JSON
// lines, but it never converts anything: no session is ever opened for
// writing, and every result says "simulated": true.
//
// Invocations:
//   --version                          one line: the version, marked as the demo engine
//   --pro-tools                        one line: "running" or "not running"
//   --installed --stream --lang L      one JSON line: the plug-in installation state
//   --flux --lang L [--dry-run] [--legacy] -- PATH...
//                                      one JSON line per event, then a summary line
//
// Environment:
//   TARSEL_DEMO_DELAY_MS     pause per progress step in milliseconds (default 45, 0 for tests)
//   TARSEL_DEMO_PRO_TOOLS    overrides the Pro Tools answer ("running" / "not running")
//   TARSEL_CONVERT_PLUGINS   the plug-in folder to check (see installState below)
//
// Exit status: 0 when every session succeeded, 1 when any failed, 2 for a
// command line that is not understood.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kVersionLine = "1.0.0 (demo engine)";
constexpr const char* kProgram = "tarsel-convert";

// Writes one event as a single compact line and flushes it, so the reader
// sees progress while the run goes on. Paths that are not valid UTF-8 are
// written with replacement characters instead of failing the line.
void emit(const json& event) {
  std::cout << event.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

void diag(const std::string& text) {
  std::cerr << kProgram << ": " << text << '\n' << std::flush;
}

int stepDelayMs() {
  const char* raw = std::getenv("TARSEL_DEMO_DELAY_MS");
  if (!raw || !*raw) return 45;
  char* end = nullptr;
  long value = std::strtol(raw, &end, 10);
  if (*end != '\0' || value < 0) return 45;
  return value > 5000 ? 5000 : static_cast<int>(value);
}

void pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Session files are recognised by name only: .ptx, .ptf or .pts.
std::optional<std::string> sessionFormat(const fs::path& p) {
  std::string ext = lower(p.extension().string());
  if (ext == ".ptx" || ext == ".ptf" || ext == ".pts") return ext.substr(1);
  return std::nullopt;
}

// ------------------------------------------------------------ status queries

int proTools() {
  // There is no Pro Tools on this platform, so the honest answer is "not
  // running"; tests and demos may say otherwise through the environment.
  const char* forced = std::getenv("TARSEL_DEMO_PRO_TOOLS");
  std::cout << (forced && *forced ? forced : "not running") << '\n';
  return 0;
}

// The plug-in check. The demo engine itself needs no plug-ins, so without
// TARSEL_CONVERT_PLUGINS there is nothing to check and the state is "ok".
// With it, the variable names the plug-in folder:
//   empty value, or no such path          -> "missing"
//   a path that is not a folder           -> "invalid"
//   a folder that cannot be listed        -> "unreadable"
//   a folder whose file "VERSION" names an
//   older version than this engine's      -> "outdated"
//   any other folder                      -> "ok"
int installState() {
  json out = {{"engine", kVersionLine}, {"simulated", true}};
  const char* raw = std::getenv("TARSEL_CONVERT_PLUGINS");
  if (!raw) {
    out["state"] = "ok";
    out["folder"] = nullptr;
    out["message"] = "The demo engine needs no plug-ins.";
    emit(out);
    return 0;
  }
  fs::path folder(raw);
  out["folder"] = folder.string();
  std::error_code ec;
  auto st = fs::status(folder, ec);
  if (folder.empty() || !fs::exists(st)) {
    out["state"] = "missing";
    out["message"] = "The plug-ins folder does not exist.";
  } else if (!fs::is_directory(st)) {
    out["state"] = "invalid";
    out["message"] = "The plug-ins location is not a folder.";
  } else if (access(folder.c_str(), R_OK | X_OK) != 0) {
    out["state"] = "unreadable";
    out["message"] = "The plug-ins folder cannot be read.";
  } else {
    out["state"] = "ok";
    out["message"] = "The plug-ins folder is in place.";
    std::ifstream version(folder / "VERSION");
    std::string installed;
    if (version && std::getline(version, installed)) {
      while (!installed.empty() && std::isspace(static_cast<unsigned char>(installed.back())))
        installed.pop_back();
      out["installed"] = installed;
      // Compare dotted numbers field by field; a missing field counts as 0.
      auto fields = [](const std::string& v) {
        std::vector<long> f;
        size_t i = 0;
        while (i <= v.size()) {
          size_t dot = v.find('.', i);
          if (dot == std::string::npos) dot = v.size();
          f.push_back(std::strtol(v.substr(i, dot - i).c_str(), nullptr, 10));
          i = dot + 1;
        }
        return f;
      };
      auto have = fields(installed), want = fields(kVersion);
      have.resize(std::max(have.size(), want.size()));
      want.resize(have.size());
      if (have < want) {
        out["state"] = "outdated";
        out["message"] = "The installed plug-ins (" + installed + ") are older than the engine (" +
                         std::string(kVersion) + ").";
      }
    }
  }
  emit(out);
  return 0;
}

// ------------------------------------------------------------ conversion runs

struct Options {
  bool dryRun = false;
  bool legacy = false;
  std::string lang = "en";
  std::vector<std::string> paths;
};

struct Inspection {
  std::string kind;  // "file" or "folder"
  std::uintmax_t size = 0;
  std::string format;
  std::string sessionFile;  // for a folder: the session file found inside
  int entries = 0;          // for a folder: how many entries it holds
};

// Checks one session without changing it. Returns the problem as text, or
// nothing when the session can be worked on.
std::optional<std::string> inspect(const fs::path& path, Inspection& info, std::string& code) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (!fs::exists(st)) {
    code = "missing";
    return "No file or folder at this path.";
  }
  if (fs::is_directory(st)) {
    info.kind = "folder";
    if (access(path.c_str(), R_OK | X_OK) != 0) {
      code = "unreadable";
      return "The session folder cannot be read.";
    }
    std::vector<fs::path> found;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      ++info.entries;
      std::error_code fileEc;
      if (sessionFormat(it->path()) && it->is_regular_file(fileEc)) found.push_back(it->path());
    }
    if (ec) {
      code = "unreadable";
      return "The session folder cannot be read.";
    }
    if (found.empty()) {
      code = "not-session";
      return "The folder holds no session file (.ptx, .ptf or .pts).";
    }
    std::sort(found.begin(), found.end());
    info.sessionFile = found.front().filename().string();
    info.format = *sessionFormat(found.front());
    info.size = fs::file_size(found.front(), ec);
    if (ec) info.size = 0;
    return std::nullopt;
  }
  if (!fs::is_regular_file(st)) {
    code = "not-session";
    return "This is neither a file nor a folder.";
  }
  info.kind = "file";
  info.size = fs::file_size(path, ec);
  auto format = sessionFormat(path);
  if (!format) {
    code = "not-session";
    return "Not a session file: the name does not end in .ptx, .ptf or .pts.";
  }
  info.format = *format;
  std::ifstream in(path, std::ios::binary);
  char head[16];
  if (!in || !in.read(head, sizeof head).gcount()) {
    if (!in.is_open()) {
      code = "unreadable";
      return "The session file cannot be read.";
    }
    code = "empty";
    return "The session file is empty.";
  }
  return std::nullopt;
}

struct Step {
  int percent;
  const char* text;
};

const std::vector<Step> kAnalyseSteps = {
    {10, "Opening session"}, {35, "Reading header"}, {60, "Reading tracks"}, {85, "Checking media"}};
const std::vector<Step> kConvertSteps = {{5, "Opening session"},  {20, "Reading header"},
                                         {35, "Reading tracks"},  {50, "Checking media"},
                                         {65, "Mapping tracks"},  {80, "Writing session (simulated)"},
                                         {95, "Verifying result"}};

int flux(const Options& opt) {
  const std::string mode = opt.dryRun ? "analyse" : "convert";
  const int delay = stepDelayMs();
  const int total = static_cast<int>(opt.paths.size());
  int ok = 0, failed = 0;
  diag(std::string(opt.dryRun ? "analysing " : "converting ") + std::to_string(total) + " session" +
       (total == 1 ? "" : "s") + " (demo engine: simulated, nothing is written)");

  for (int i = 0; i < total; ++i) {
    const std::string& p = opt.paths[i];
    emit({{"event", "start"}, {"path", p}, {"index", i}, {"total", total}, {"mode", mode}});
    pause(delay);

    Inspection info;
    std::string code;
    if (auto problem = inspect(fs::path(p), info, code)) {
      emit({{"event", "error"}, {"path", p}, {"code", code}, {"message", *problem}});
      diag(p + ": " + *problem);
      ++failed;
      continue;
    }
    json details = {
        {"event", "info"}, {"path", p}, {"kind", info.kind}, {"size", info.size}, {"format", info.format}};
    if (info.kind == "folder") {
      details["session"] = info.sessionFile;
      details["entries"] = info.entries;
    }
    emit(details);

    for (const Step& step : opt.dryRun ? kAnalyseSteps : kConvertSteps) {
      pause(delay);
      emit({{"event", "progress"}, {"path", p}, {"percent", step.percent}, {"step", step.text}});
    }
    pause(delay);
    if (opt.legacy)
      emit({{"event", "message"},
            {"path", p},
            {"level", "info"},
            {"text", "Legacy session format selected."}});
    json done = {
        {"event", "done"},
        {"path", p},
        {"status", opt.dryRun ? "analysed" : "converted"},
        {"percent", 100},
        {"simulated", true},
        {"legacy", opt.legacy},
        {"message", opt.dryRun ? "Analysis complete. The session can be converted."
                               : "Conversion simulated by the demo engine; the session was not changed."}};
    emit(done);
    ++ok;
  }

  emit({{"event", "summary"},
        {"mode", mode},
        {"total", total},
        {"ok", ok},
        {"failed", failed},
        {"legacy", opt.legacy},
        {"simulated", true},
        {"engine", kVersionLine}});
  if (failed) diag(std::to_string(failed) + " of " + std::to_string(total) + " sessions failed");
  return failed ? 1 : 0;
}

int usageError(const std::string& message) {
  diag(message);
  diag(
      "usage: tarsel-convert --version | --pro-tools | --installed --stream --lang L | "
      "--flux --lang L [--dry-run] [--legacy] -- PATH...");
  emit({{"event", "error"}, {"code", "usage"}, {"message", message}});
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command given");

  const std::string& command = args[0];
  if (command == "--version" && args.size() == 1) {
    std::cout << kVersionLine << '\n';
    return 0;
  }
  if (command == "--pro-tools" && args.size() == 1) return proTools();
  if (command == "--installed") {
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--stream") continue;
      if (args[i] == "--lang" && i + 1 < args.size()) {
        ++i;
        continue;
      }
      return usageError("unknown option for --installed: " + args[i]);
    }
    return installState();
  }
  if (command == "--flux") {
    Options opt;
    size_t i = 1;
    for (; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--") {
        ++i;
        break;
      }
      if (a == "--dry-run") {
        opt.dryRun = true;
      } else if (a == "--legacy") {
        opt.legacy = true;
      } else if (a == "--lang") {
        if (i + 1 >= args.size()) return usageError("--lang needs a value");
        opt.lang = args[++i];
      } else if (!a.empty() && a[0] == '-') {
        return usageError("unknown option: " + a);
      } else {
        return usageError("session paths must follow \"--\": " + a);
      }
    }
    opt.paths.assign(args.begin() + static_cast<long>(std::min(i, args.size())), args.end());
    try {
      return flux(opt);
    } catch (const std::exception& e) {
      // Never leave the page without an answer: report and fail the run.
      diag(std::string("internal error: ") + e.what());
      emit({{"event", "error"}, {"code", "internal"}, {"message", e.what()}});
      return 3;
    }
  }
  return usageError("unknown command: " + command);
}
