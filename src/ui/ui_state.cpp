#include "ui/ui_state.h"

#include <utility>

namespace ravu::desktop {

namespace {

template <class T>
bool assign(T &field, const T &value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

UiState::UiState(QObject *parent)
    : QObject(parent), region_rows_(this), app_choices_(this), app_rules_(this), site_rules_(this) {
  update_derived();
}

void UiState::write_screen(const QString &value) {
  if (!assign(screen_, value)) return;
  emit screenChanged();
}

void UiState::write_page(const QString &value) {
  if (!assign(page_, value)) return;
  emit pageChanged();
}

void UiState::write_logged_in(bool value) {
  if (!assign(logged_in_, value)) return;
  emit logged_inChanged();
}

void UiState::write_save_number_open(bool value) {
  if (!assign(save_number_open_, value)) return;
  emit save_number_openChanged();
}

void UiState::write_logout_confirm_open(bool value) {
  if (!assign(logout_confirm_open_, value)) return;
  emit logout_confirm_openChanged();
}

void UiState::write_rule_delete_open(bool value) {
  if (!assign(rule_delete_open_, value)) return;
  emit rule_delete_openChanged();
}

void UiState::write_support_open(bool value) {
  if (!assign(support_open_, value)) return;
  emit support_openChanged();
}

void UiState::write_delete_account_open(bool value) {
  if (!assign(delete_account_open_, value)) return;
  emit delete_account_openChanged();
}

void UiState::write_language_open(bool value) {
  if (!assign(language_open_, value)) return;
  emit language_openChanged();
}

void UiState::write_update_install_open(bool value) {
  if (!assign(update_install_open_, value)) return;
  emit update_install_openChanged();
}

void UiState::write_rule_delete_is_app(bool value) {
  if (!assign(rule_delete_is_app_, value)) return;
  emit rule_delete_is_appChanged();
}

void UiState::write_toast_text(const QString &value) {
  if (!assign(toast_text_, value)) return;
  emit toast_textChanged();
}

void UiState::write_toast_visible(bool value) {
  if (!assign(toast_visible_, value)) return;
  emit toast_visibleChanged();
}

void UiState::write_toast_long(bool value) {
  if (!assign(toast_long_, value)) return;
  emit toast_longChanged();
}

void UiState::write_update_available(bool value) {
  if (!assign(update_available_, value)) return;
  emit update_availableChanged();
}

void UiState::write_update_version(const QString &value) {
  if (!assign(update_version_, value)) return;
  emit update_versionChanged();
}

void UiState::write_auth_busy(bool value) {
  if (!assign(auth_busy_, value)) return;
  emit auth_busyChanged();
}

void UiState::write_billing_choice(const QString &value) {
  if (!assign(billing_choice_, value)) return;
  emit billing_choiceChanged();
}

void UiState::write_registered_number(const QString &value) {
  if (!assign(registered_number_, value)) return;
  emit registered_numberChanged();
}

void UiState::write_account_number_text(const QString &value) {
  if (!assign(account_number_text_, value)) return;
  emit account_number_textChanged();
}

void UiState::write_connection_state(const QString &value) {
  if (!assign(connection_state_, value)) return;
  // Derived values are settled before anyone hears of the change.
  const Derived changed = update_derived();
  emit connection_stateChanged();
  emit_derived(changed);
}

void UiState::write_subscription_state(int value) {
  if (!assign(subscription_state_, value)) return;
  // Derived values are settled before anyone hears of the change.
  const Derived changed = update_derived();
  emit subscription_stateChanged();
  emit_derived(changed);
}

void UiState::write_subscription_text(const QString &value) {
  if (!assign(subscription_text_, value)) return;
  emit subscription_textChanged();
}

void UiState::write_subscription_date_text(const QString &value) {
  if (!assign(subscription_date_text_, value)) return;
  emit subscription_date_textChanged();
}

void UiState::write_servers_status_text(const QString &value) {
  if (!assign(servers_status_text_, value)) return;
  emit servers_status_textChanged();
}

void UiState::write_selected_region_id(qint64 value) {
  if (!assign(selected_region_id_, value)) return;
  emit selected_region_idChanged();
}

void UiState::write_region_selected(bool value) {
  if (!assign(region_selected_, value)) return;
  emit region_selectedChanged();
}

void UiState::write_selected_region(const RegionRow &value) {
  if (!assign(selected_region_, value)) return;
  emit selected_regionChanged();
}

void UiState::write_routing_mode(const QString &value) {
  if (!assign(routing_mode_, value)) return;
  emit routing_modeChanged();
}

void UiState::write_routing_mode_label(const QString &value) {
  if (!assign(routing_mode_label_, value)) return;
  emit routing_mode_labelChanged();
}

void UiState::write_routing_tab(const QString &value) {
  if (!assign(routing_tab_, value)) return;
  emit routing_tabChanged();
}

void UiState::write_routing_search(const QString &value) {
  if (!assign(routing_search_, value)) return;
  emit routing_searchChanged();
}

void UiState::write_add_panel_open(bool value) {
  if (!assign(add_panel_open_, value)) return;
  emit add_panel_openChanged();
}

void UiState::write_can_add_rule(bool value) {
  if (!assign(can_add_rule_, value)) return;
  emit can_add_ruleChanged();
}

void UiState::write_apps_scanning(bool value) {
  if (!assign(apps_scanning_, value)) return;
  emit apps_scanningChanged();
}

void UiState::write_preset_available(bool value) {
  if (!assign(preset_available_, value)) return;
  emit preset_availableChanged();
}

void UiState::write_ui_scale(double value) {
  if (!assign(ui_scale_, value)) return;
  emit ui_scaleChanged();
}

UiState::Derived UiState::update_derived() {
  const bool tunnel_up = connection_state_ == QLatin1String("connected") ||
                         connection_state_ == QLatin1String("disconnecting");
  const bool no_subscription = subscription_state_ == 0;
  const bool needs_subscription = no_subscription && connection_state_ == QLatin1String("disconnected");
  Derived changed;
  changed.tunnel_up = assign(tunnel_up_, tunnel_up);
  changed.no_subscription = assign(no_subscription_, no_subscription);
  changed.needs_subscription = assign(needs_subscription_, needs_subscription);
  return changed;
}

void UiState::emit_derived(Derived changed) {
  if (changed.tunnel_up) emit tunnel_upChanged();
  if (changed.no_subscription) emit no_subscriptionChanged();
  if (changed.needs_subscription) emit needs_subscriptionChanged();
}

void UiState::window_drag_start() { window_drag_start_handler_.invoke(); }
void UiState::window_drag_move(double pointer_x, double pointer_y, double press_x, double press_y) { window_drag_move_handler_.invoke(pointer_x, pointer_y, press_x, press_y); }
void UiState::minimize_window() { minimize_window_handler_.invoke(); }
void UiState::close_window() { close_window_handler_.invoke(); }
void UiState::install_update() { install_update_handler_.invoke(); }
void UiState::new_user() { new_user_handler_.invoke(); }
void UiState::login() { login_handler_.invoke(); }
void UiState::register_with_invite() { register_with_invite_handler_.invoke(); }
void UiState::enter_workspace_a() { enter_workspace_a_handler_.invoke(); }
void UiState::enter_workspace_b() { enter_workspace_b_handler_.invoke(); }
void UiState::enter_workspace_c() { enter_workspace_c_handler_.invoke(); }
void UiState::copy_account_number() { copy_account_number_handler_.invoke(); }
void UiState::logout() { logout_handler_.invoke(); }
void UiState::delete_account() { delete_account_handler_.invoke(); }
void UiState::confirm_billing_country() { confirm_billing_country_handler_.invoke(); }
void UiState::show_page(const QString &page) { show_page_handler_.invoke(page); }
void UiState::show_screen(const QString &screen) { show_screen_handler_.invoke(screen); }
void UiState::select_region_by_id(qint64 id) { select_region_by_id_handler_.invoke(id); }
void UiState::toggle_connection() { toggle_connection_handler_.invoke(); }
void UiState::set_language(int index) { set_language_handler_.invoke(index); }
void UiState::open_link(const QString &link) { open_link_handler_.invoke(link); }
void UiState::open_routing_page() { open_routing_page_handler_.invoke(); }
void UiState::open_settings_page() { open_settings_page_handler_.invoke(); }
void UiState::set_routing_mode(const QString &mode) { set_routing_mode_handler_.invoke(mode); }
void UiState::switch_routing_tab(const QString &tab) { switch_routing_tab_handler_.invoke(tab); }
void UiState::set_add_panel_open(bool open) { set_add_panel_open_handler_.invoke(open); }
void UiState::add_rule() { add_rule_handler_.invoke(); }
void UiState::add_service_rule() { add_service_rule_handler_.invoke(); }
void UiState::ask_remove_app(const QString &key) { ask_remove_app_handler_.invoke(key); }
void UiState::ask_remove_site(const QString &key) { ask_remove_site_handler_.invoke(key); }
void UiState::confirm_remove_rule() { confirm_remove_rule_handler_.invoke(); }
void UiState::toggle_app_choice(int row) { toggle_app_choice_handler_.invoke(row); }
void UiState::set_routing_search(const QString &text) { set_routing_search_handler_.invoke(text); }

void UiState::install_window_drag_start(std::function<void()> handler) {
  window_drag_start_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("window_drag_start"));
}

void UiState::install_window_drag_move(std::function<void(double, double, double, double)> handler) {
  window_drag_move_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("window_drag_move"));
}

void UiState::install_minimize_window(std::function<void()> handler) {
  minimize_window_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("minimize_window"));
}

void UiState::install_close_window(std::function<void()> handler) {
  close_window_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("close_window"));
}

void UiState::install_install_update(std::function<void()> handler) {
  install_update_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("install_update"));
}

void UiState::install_new_user(std::function<void()> handler) {
  new_user_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("new_user"));
}

void UiState::install_login(std::function<void()> handler) {
  login_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("login"));
}

void UiState::install_register_with_invite(std::function<void()> handler) {
  register_with_invite_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("register_with_invite"));
}

void UiState::install_enter_workspace_a(std::function<void()> handler) {
  enter_workspace_a_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("enter_workspace_a"));
}

void UiState::install_enter_workspace_b(std::function<void()> handler) {
  enter_workspace_b_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("enter_workspace_b"));
}

void UiState::install_enter_workspace_c(std::function<void()> handler) {
  enter_workspace_c_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("enter_workspace_c"));
}

void UiState::install_copy_account_number(std::function<void()> handler) {
  copy_account_number_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("copy_account_number"));
}

void UiState::install_logout(std::function<void()> handler) {
  logout_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("logout"));
}

void UiState::install_delete_account(std::function<void()> handler) {
  delete_account_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("delete_account"));
}

void UiState::install_confirm_billing_country(std::function<void()> handler) {
  confirm_billing_country_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("confirm_billing_country"));
}

void UiState::install_show_page(std::function<void(const QString &)> handler) {
  show_page_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("show_page"));
}

void UiState::install_show_screen(std::function<void(const QString &)> handler) {
  show_screen_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("show_screen"));
}

void UiState::install_select_region_by_id(std::function<void(qint64)> handler) {
  select_region_by_id_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("select_region_by_id"));
}

void UiState::install_toggle_connection(std::function<void()> handler) {
  toggle_connection_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("toggle_connection"));
}

void UiState::install_set_language(std::function<void(int)> handler) {
  set_language_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("set_language"));
}

void UiState::install_open_link(std::function<void(const QString &)> handler) {
  open_link_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("open_link"));
}

void UiState::install_open_routing_page(std::function<void()> handler) {
  open_routing_page_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("open_routing_page"));
}

void UiState::install_open_settings_page(std::function<void()> handler) {
  open_settings_page_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("open_settings_page"));
}

void UiState::install_set_routing_mode(std::function<void(const QString &)> handler) {
  set_routing_mode_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("set_routing_mode"));
}

void UiState::install_switch_routing_tab(std::function<void(const QString &)> handler) {
  switch_routing_tab_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("switch_routing_tab"));
}

void UiState::install_set_add_panel_open(std::function<void(bool)> handler) {
  set_add_panel_open_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("set_add_panel_open"));
}

void UiState::install_add_rule(std::function<void()> handler) {
  add_rule_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("add_rule"));
}

void UiState::install_add_service_rule(std::function<void()> handler) {
  add_service_rule_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("add_service_rule"));
}

void UiState::install_ask_remove_app(std::function<void(const QString &)> handler) {
  ask_remove_app_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("ask_remove_app"));
}

void UiState::install_ask_remove_site(std::function<void(const QString &)> handler) {
  ask_remove_site_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("ask_remove_site"));
}

void UiState::install_confirm_remove_rule(std::function<void()> handler) {
  confirm_remove_rule_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("confirm_remove_rule"));
}

void UiState::install_toggle_app_choice(std::function<void(int)> handler) {
  toggle_app_choice_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("toggle_app_choice"));
}

void UiState::install_set_routing_search(std::function<void(const QString &)> handler) {
  set_routing_search_handler_.install(std::move(handler));
  emit handler_installed(QStringLiteral("set_routing_search"));
}

}  // namespace ravu::desktop
