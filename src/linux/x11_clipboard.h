// The program's own X11 clipboard owner: a connection to the X display, a
// hidden window that owns CLIPBOARD, and a thread that hands the stored text
// to other programs that ask for it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace ravu::desktop {

class X11Clipboard {
 public:
  // Connects to the display named by DISPLAY; nothing when none answers.
  static std::unique_ptr<X11Clipboard> connect();
  ~X11Clipboard();  // ends the serving thread and closes the connection
  X11Clipboard(const X11Clipboard &) = delete;
  X11Clipboard &operator=(const X11Clipboard &) = delete;

  // Makes `text` the CLIPBOARD content (UTF8_STRING). True only when the
  // server then names our window as the owner.
  bool store(const std::string &text);

  struct Impl;

 private:
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A lock whose holder may fail: once a step run under it threw, later runs
// skip their step and report false.
class FailFastLock {
 public:
  template <class Step>
  bool run(Step &&step) {
    std::lock_guard lock(mu_);
    if (failed_) return false;
    try {
      return step();
    } catch (...) {
      failed_ = true;
      return false;
    }
  }

 private:
  std::mutex mu_;
  bool failed_ = false;
};

// Copies `text` to the desktop clipboard: through the one X11 clipboard
// owner of the process when an X display answers, else through the first of
// wl-copy, xclip and xsel that starts (wl-copy first when WAYLAND_DISPLAY is
// present). The text travels only on the command's standard input. False
// when no way worked.
bool copy_to_clipboard(const std::string &text);

}  // namespace ravu::desktop
