#include "app/ui_callbacks.h"

#include <thread>
#include <utility>

#include "app/app_state.h"
#include "app/flows.h"
#include "app/navigation.h"
#include "text/translate.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

namespace ravu::desktop {

namespace {

class Registrar {
 public:
  Registrar(UiState &state, std::weak_ptr<WindowPort> window, std::weak_ptr<AppState> app)
      : state_(state), window_(std::move(window)), app_(std::move(app)), ui_thread_(std::this_thread::get_id()) {}

  // Handler upgrades the weak state and runs `op(app, args...)`.
  template <class... Args, class Op>
  void state(std::string_view name, void (UiState::*install)(std::function<void(Args...)>), Op op) {
    (state_.*install)([app = app_, op](Args... args) {
      if (std::shared_ptr<AppState> strong = app.lock()) op(*strong, args...);
    });
    made_.push_back({name, ClosureKind::StateBound});
  }

  // Handler needs only the window, and only on the UI thread.
  template <class... Args, class Op>
  void window(std::string_view name, void (UiState::*install)(std::function<void(Args...)>), Op op) {
    (state_.*install)([window = window_, ui_thread = ui_thread_, op](Args... args) {
      if (std::this_thread::get_id() != ui_thread) return;
      std::shared_ptr<WindowPort> strong = window.lock();
      if (strong && strong->exists()) op(*strong, args...);
    });
    made_.push_back({name, ClosureKind::WindowBound});
  }

  template <class Op>
  void state_and_window(std::string_view name, void (UiState::*install)(std::function<void()>), Op op) {
    (state_.*install)([app = app_, window = window_, op] {
      std::shared_ptr<AppState> strong = app.lock();
      std::shared_ptr<WindowPort> strong_window = window.lock();
      if (strong && strong_window && strong_window->exists()) op(*strong, *strong_window);
    });
    made_.push_back({name, ClosureKind::StateAndWindowBound});
  }

  void stateless(std::string_view name) { made_.push_back({name, ClosureKind::Stateless}); }

  std::vector<UiCallbackRegistration> made() && { return std::move(made_); }

 private:
  UiState &state_;
  std::weak_ptr<WindowPort> window_;
  std::weak_ptr<AppState> app_;
  std::thread::id ui_thread_;
  std::vector<UiCallbackRegistration> made_;
};

}  // namespace

std::vector<UiCallbackRegistration> register_ui_callbacks(UiText &text, UiState &state,
                                                          std::weak_ptr<WindowPort> window,
                                                          const std::shared_ptr<AppState> &app) {
  Registrar r(state, std::move(window), app);

  text.install_tr(translate_text);
  r.stateless("tr");
  text.install_tr_lines(translate_text_lines);
  r.stateless("tr_lines");

  r.window("window_drag_start", &UiState::install_window_drag_start, window_drag_start);
  r.window("window_drag_move", &UiState::install_window_drag_move, window_drag_move);
  r.state("minimize_window", &UiState::install_minimize_window, minimize_window);
  r.state("close_window", &UiState::install_close_window, close_window);
  r.state("install_update", &UiState::install_install_update, install_update);
  r.state("new_user", &UiState::install_new_user, new_user);
  r.state("login", &UiState::install_login, login);
  r.state("register_with_invite", &UiState::install_register_with_invite, register_with_invite);
  r.state("enter_workspace_a", &UiState::install_enter_workspace_a, enter_workspace);
  r.state("enter_workspace_b", &UiState::install_enter_workspace_b, enter_workspace);
  r.state("enter_workspace_c", &UiState::install_enter_workspace_c, enter_workspace);
  r.state("copy_account_number", &UiState::install_copy_account_number, copy_account_number);
  r.state("logout", &UiState::install_logout, logout);
  r.state("delete_account", &UiState::install_delete_account, delete_account);
  r.state_and_window("confirm_billing_country", &UiState::install_confirm_billing_country, confirm_billing_country);
  r.state("show_page", &UiState::install_show_page, navigate_page);
  r.state("show_screen", &UiState::install_show_screen, navigate_screen);
  r.state("select_region_by_id", &UiState::install_select_region_by_id, select_region_by_id);
  r.state("toggle_connection", &UiState::install_toggle_connection, toggle_connection);
  r.state("set_language", &UiState::install_set_language, set_language);
  r.state("open_link", &UiState::install_open_link, open_link);
  r.state("open_routing_page", &UiState::install_open_routing_page, open_routing_page);
  r.state("open_settings_page", &UiState::install_open_settings_page,
          [](AppState &a) { navigate_page(a, QStringLiteral("settings")); });
  r.state("set_routing_mode", &UiState::install_set_routing_mode, set_routing_mode);
  r.state("switch_routing_tab", &UiState::install_switch_routing_tab, switch_routing_tab);
  r.state("set_add_panel_open", &UiState::install_set_add_panel_open, start_app_scan);
  r.state("add_rule", &UiState::install_add_rule, add_rule);
  r.state("add_service_rule", &UiState::install_add_service_rule, add_service_rule);
  r.state("ask_remove_app", &UiState::install_ask_remove_app,
          [](AppState &a, const QString &key) { ask_remove_rule(a, true, key); });
  r.state("ask_remove_site", &UiState::install_ask_remove_site,
          [](AppState &a, const QString &key) { ask_remove_rule(a, false, key); });
  r.state("confirm_remove_rule", &UiState::install_confirm_remove_rule, confirm_remove_rule);
  r.state("toggle_app_choice", &UiState::install_toggle_app_choice, toggle_app_choice);
  r.state("set_routing_search", &UiState::install_set_routing_search, set_routing_search);

  return std::move(r).made();
}

}  // namespace ravu::desktop
