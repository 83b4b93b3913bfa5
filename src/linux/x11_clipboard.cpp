#include "linux/x11_clipboard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "linux/process.h"

namespace ravu::desktop {

struct X11Clipboard::Impl {
  xcb_connection_t *conn = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t utf8 = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t text = XCB_NONE;
  xcb_atom_t wake = XCB_NONE;
  std::mutex mu;
  std::string content;
  std::thread server;

  xcb_atom_t intern(const char *name) {
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(conn, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  void answer(const xcb_selection_request_event_t &request) {
    // Old clients name no property: the target then serves as one.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool served = false;
    if (request.selection == clipboard && request.owner == window) {
      if (request.target == targets) {
        const xcb_atom_t offered[] = {targets, utf8, XCB_ATOM_STRING, text};
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 4, offered);
        served = true;
      } else if (request.target == utf8 || request.target == XCB_ATOM_STRING || request.target == text) {
        std::string copy;
        {
          std::lock_guard lock(mu);
          copy = content;
        }
        const xcb_atom_t type = request.target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : utf8;
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                            static_cast<uint32_t>(copy.size()), copy.data());
        served = true;
      }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : XCB_NONE;
    xcb_send_event(conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(conn);
  }

  // Runs until the wake message arrives or the connection breaks.
  void serve() {
    while (xcb_generic_event_t *event = xcb_wait_for_event(conn)) {
      const uint8_t type = event->response_type & 0x7f;
      bool stop = false;
      if (type == XCB_SELECTION_REQUEST)
        answer(*reinterpret_cast<xcb_selection_request_event_t *>(event));
      else if (type == XCB_CLIENT_MESSAGE)
        stop = reinterpret_cast<xcb_client_message_event_t *>(event)->type == wake;
      std::free(event);
      if (stop) break;
    }
  }
};

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<X11Clipboard> X11Clipboard::connect() {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  int screen_number = 0;
  xcb_connection_t *conn = xcb_connect(nullptr, &screen_number);
  if (!conn || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->conn = conn;
  impl->window = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, impl->window, it.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  impl->clipboard = impl->intern("CLIPBOARD");
  impl->utf8 = impl->intern("UTF8_STRING");
  impl->targets = impl->intern("TARGETS");
  impl->text = impl->intern("TEXT");
  impl->wake = impl->intern("_RAVU_CLIPBOARD_STOP");
  if (impl->clipboard == XCB_NONE || impl->utf8 == XCB_NONE || xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  Impl *raw = impl.get();
  impl->server = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

X11Clipboard::~X11Clipboard() {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = impl_->window;
  message.type = impl_->wake;
  // An empty event mask delivers the event to the window's creator: us.
  xcb_send_event(impl_->conn, 0, impl_->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
  xcb_flush(impl_->conn);
  if (impl_->server.joinable()) impl_->server.join();
  xcb_disconnect(impl_->conn);
}

bool X11Clipboard::store(const std::string &text) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->content = text;
  }
  xcb_set_selection_owner(impl_->conn, impl_->window, impl_->clipboard, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t *reply =
      xcb_get_selection_owner_reply(impl_->conn, xcb_get_selection_owner(impl_->conn, impl_->clipboard), nullptr);
  const bool owner = reply && reply->owner == impl_->window;
  std::free(reply);
  return owner;
}

namespace {

// The process's one X11 clipboard owner, made on the first copy and never
// retried. Left to the end of the program on purpose: its thread serves
// other programs until then.
struct SharedX11Clipboard {
  FailFastLock lock;
  bool tried = false;
  std::unique_ptr<X11Clipboard> client;
};

bool store_through_x11(const std::string &text) {
  static auto *shared = new SharedX11Clipboard;
  return shared->lock.run([&] {
    if (!shared->tried) {
      shared->tried = true;
      shared->client = X11Clipboard::connect();
    }
    return shared->client && shared->client->store(text);
  });
}

// Writes all of `text`; a command that quit early must not raise SIGPIPE.
void write_input(int fd, const std::string &text) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  bool broken = false;
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (broken && !sigismember(&previous, SIGPIPE)) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool copy_through_commands(const std::string &text) {
  const std::vector<std::string> wl_copy{"wl-copy"};
  const std::vector<std::string> xclip{"xclip", "-selection", "clipboard"};
  const std::vector<std::string> xsel{"xsel", "--clipboard", "--input"};
  const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  const std::vector<std::vector<std::string>> order =
      wayland ? std::vector{wl_copy, xclip, xsel} : std::vector{xclip, xsel, wl_copy};
  SpawnOptions options;
  options.pipe_stdin = true;
  options.null_output = true;
  for (const auto &argv : order) {
    SpawnResult started = spawn_process(argv, options);
    if (!started.ok()) continue;
    write_input(started.child.stdin_fd, text);
    reap_child_in_background(started.child);  // closes the input first
    return true;
  }
  return false;
}

}  // namespace

bool copy_to_clipboard(const std::string &text) {
  return store_through_x11(text) || copy_through_commands(text);
}

}  // namespace ravu::desktop
