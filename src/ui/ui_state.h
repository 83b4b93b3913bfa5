// The UI's state global: every value the logic shows and the 33 callbacks
// through which the forms ask the logic to act. UI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "ui/callback_slot.h"
#include "ui/row_list_model.h"
#include "ui/ui_rows.h"

namespace ravu::desktop {

class UiState : public QObject {
  Q_OBJECT
  // Navigation
  Q_PROPERTY(QString screen READ screen WRITE write_screen NOTIFY screenChanged)
  Q_PROPERTY(QString page READ page NOTIFY pageChanged)
  Q_PROPERTY(bool logged_in READ logged_in NOTIFY logged_inChanged)
  // Overlays and dialogs
  Q_PROPERTY(bool save_number_open READ save_number_open WRITE write_save_number_open NOTIFY save_number_openChanged)
  Q_PROPERTY(bool logout_confirm_open READ logout_confirm_open WRITE write_logout_confirm_open NOTIFY logout_confirm_openChanged)
  Q_PROPERTY(bool rule_delete_open READ rule_delete_open WRITE write_rule_delete_open NOTIFY rule_delete_openChanged)
  Q_PROPERTY(bool support_open READ support_open WRITE write_support_open NOTIFY support_openChanged)
  Q_PROPERTY(bool delete_account_open READ delete_account_open WRITE write_delete_account_open NOTIFY delete_account_openChanged)
  Q_PROPERTY(bool language_open READ language_open WRITE write_language_open NOTIFY language_openChanged)
  Q_PROPERTY(bool update_install_open READ update_install_open WRITE write_update_install_open NOTIFY update_install_openChanged)
  Q_PROPERTY(bool rule_delete_is_app READ rule_delete_is_app NOTIFY rule_delete_is_appChanged)
  Q_PROPERTY(QString toast_text READ toast_text NOTIFY toast_textChanged)
  Q_PROPERTY(bool toast_visible READ toast_visible NOTIFY toast_visibleChanged)
  Q_PROPERTY(bool toast_long READ toast_long NOTIFY toast_longChanged)
  Q_PROPERTY(bool update_available READ update_available NOTIFY update_availableChanged)
  Q_PROPERTY(QString update_version READ update_version NOTIFY update_versionChanged)
  // Account and onboarding
  Q_PROPERTY(bool auth_busy READ auth_busy NOTIFY auth_busyChanged)
  Q_PROPERTY(QString billing_choice READ billing_choice WRITE write_billing_choice NOTIFY billing_choiceChanged)
  Q_PROPERTY(QString registered_number READ registered_number NOTIFY registered_numberChanged)
  Q_PROPERTY(QString account_number_text READ account_number_text NOTIFY account_number_textChanged)
  // Connection and subscription
  Q_PROPERTY(QString connection_state READ connection_state NOTIFY connection_stateChanged)
  Q_PROPERTY(bool tunnel_up READ tunnel_up NOTIFY tunnel_upChanged)
  Q_PROPERTY(int subscription_state READ subscription_state NOTIFY subscription_stateChanged)
  Q_PROPERTY(bool no_subscription READ no_subscription NOTIFY no_subscriptionChanged)
  Q_PROPERTY(bool needs_subscription READ needs_subscription NOTIFY needs_subscriptionChanged)
  Q_PROPERTY(QString subscription_text READ subscription_text NOTIFY subscription_textChanged)
  Q_PROPERTY(QString subscription_date_text READ subscription_date_text NOTIFY subscription_date_textChanged)
  // Regions
  Q_PROPERTY(QObject *region_rows READ region_rows_model CONSTANT)
  Q_PROPERTY(QString servers_status_text READ servers_status_text NOTIFY servers_status_textChanged)
  Q_PROPERTY(qint64 selected_region_id READ selected_region_id NOTIFY selected_region_idChanged)
  Q_PROPERTY(bool region_selected READ region_selected NOTIFY region_selectedChanged)
  Q_PROPERTY(RegionRow selected_region READ selected_region NOTIFY selected_regionChanged)
  // Routing
  Q_PROPERTY(QString routing_mode READ routing_mode NOTIFY routing_modeChanged)
  Q_PROPERTY(QString routing_mode_label READ routing_mode_label NOTIFY routing_mode_labelChanged)
  Q_PROPERTY(QString routing_tab READ routing_tab NOTIFY routing_tabChanged)
  Q_PROPERTY(QString routing_search READ routing_search WRITE write_routing_search NOTIFY routing_searchChanged)
  Q_PROPERTY(bool add_panel_open READ add_panel_open NOTIFY add_panel_openChanged)
  Q_PROPERTY(bool can_add_rule READ can_add_rule NOTIFY can_add_ruleChanged)
  Q_PROPERTY(bool apps_scanning READ apps_scanning NOTIFY apps_scanningChanged)
  Q_PROPERTY(QObject *app_choices READ app_choices_model CONSTANT)
  Q_PROPERTY(QObject *app_rules READ app_rules_model CONSTANT)
  Q_PROPERTY(QObject *site_rules READ site_rules_model CONSTANT)
  Q_PROPERTY(bool preset_available READ preset_available NOTIFY preset_availableChanged)
  // Display
  Q_PROPERTY(double ui_scale READ ui_scale NOTIFY ui_scaleChanged)

 public:
  explicit UiState(QObject *parent = nullptr);

  // Navigation
  QString screen() const { return screen_; }
  void write_screen(const QString &value);
  QString page() const { return page_; }
  void write_page(const QString &value);
  bool logged_in() const { return logged_in_; }
  void write_logged_in(bool value);
  // Overlays and dialogs
  bool save_number_open() const { return save_number_open_; }
  void write_save_number_open(bool value);
  bool logout_confirm_open() const { return logout_confirm_open_; }
  void write_logout_confirm_open(bool value);
  bool rule_delete_open() const { return rule_delete_open_; }
  void write_rule_delete_open(bool value);
  bool support_open() const { return support_open_; }
  void write_support_open(bool value);
  bool delete_account_open() const { return delete_account_open_; }
  void write_delete_account_open(bool value);
  bool language_open() const { return language_open_; }
  void write_language_open(bool value);
  bool update_install_open() const { return update_install_open_; }
  void write_update_install_open(bool value);
  bool rule_delete_is_app() const { return rule_delete_is_app_; }
  void write_rule_delete_is_app(bool value);
  QString toast_text() const { return toast_text_; }
  void write_toast_text(const QString &value);
  bool toast_visible() const { return toast_visible_; }
  void write_toast_visible(bool value);
  bool toast_long() const { return toast_long_; }
  void write_toast_long(bool value);
  bool update_available() const { return update_available_; }
  void write_update_available(bool value);
  QString update_version() const { return update_version_; }
  void write_update_version(const QString &value);
  // Account and onboarding
  bool auth_busy() const { return auth_busy_; }
  void write_auth_busy(bool value);
  QString billing_choice() const { return billing_choice_; }
  void write_billing_choice(const QString &value);
  QString registered_number() const { return registered_number_; }
  void write_registered_number(const QString &value);
  QString account_number_text() const { return account_number_text_; }
  void write_account_number_text(const QString &value);
  // Connection and subscription
  QString connection_state() const { return connection_state_; }
  void write_connection_state(const QString &value);
  bool tunnel_up() const { return tunnel_up_; }
  int subscription_state() const { return subscription_state_; }
  void write_subscription_state(int value);
  bool no_subscription() const { return no_subscription_; }
  bool needs_subscription() const { return needs_subscription_; }
  QString subscription_text() const { return subscription_text_; }
  void write_subscription_text(const QString &value);
  QString subscription_date_text() const { return subscription_date_text_; }
  void write_subscription_date_text(const QString &value);
  // Regions
  RowList<RegionRow> &region_rows() { return region_rows_; }
  const RowList<RegionRow> &region_rows() const { return region_rows_; }
  QObject *region_rows_model() { return &region_rows_; }
  void write_region_rows(QList<RegionRow> rows) { region_rows_.replace(std::move(rows)); }
  QString servers_status_text() const { return servers_status_text_; }
  void write_servers_status_text(const QString &value);
  qint64 selected_region_id() const { return selected_region_id_; }
  void write_selected_region_id(qint64 value);
  bool region_selected() const { return region_selected_; }
  void write_region_selected(bool value);
  RegionRow selected_region() const { return selected_region_; }
  void write_selected_region(const RegionRow &value);
  // Routing
  QString routing_mode() const { return routing_mode_; }
  void write_routing_mode(const QString &value);
  QString routing_mode_label() const { return routing_mode_label_; }
  void write_routing_mode_label(const QString &value);
  QString routing_tab() const { return routing_tab_; }
  void write_routing_tab(const QString &value);
  QString routing_search() const { return routing_search_; }
  void write_routing_search(const QString &value);
  bool add_panel_open() const { return add_panel_open_; }
  void write_add_panel_open(bool value);
  bool can_add_rule() const { return can_add_rule_; }
  void write_can_add_rule(bool value);
  bool apps_scanning() const { return apps_scanning_; }
  void write_apps_scanning(bool value);
  RowList<AppChoiceRow> &app_choices() { return app_choices_; }
  const RowList<AppChoiceRow> &app_choices() const { return app_choices_; }
  QObject *app_choices_model() { return &app_choices_; }
  void write_app_choices(QList<AppChoiceRow> rows) { app_choices_.replace(std::move(rows)); }
  RowList<RuleRow> &app_rules() { return app_rules_; }
  const RowList<RuleRow> &app_rules() const { return app_rules_; }
  QObject *app_rules_model() { return &app_rules_; }
  void write_app_rules(QList<RuleRow> rows) { app_rules_.replace(std::move(rows)); }
  RowList<RuleRow> &site_rules() { return site_rules_; }
  const RowList<RuleRow> &site_rules() const { return site_rules_; }
  QObject *site_rules_model() { return &site_rules_; }
  void write_site_rules(QList<RuleRow> rows) { site_rules_.replace(std::move(rows)); }
  bool preset_available() const { return preset_available_; }
  void write_preset_available(bool value);
  // Display
  double ui_scale() const { return ui_scale_; }
  void write_ui_scale(double value);

  // Callbacks; without a handler they do nothing.
  Q_INVOKABLE void window_drag_start();
  Q_INVOKABLE void window_drag_move(double pointer_x, double pointer_y, double press_x, double press_y);
  Q_INVOKABLE void minimize_window();
  Q_INVOKABLE void close_window();
  Q_INVOKABLE void install_update();
  Q_INVOKABLE void new_user();
  Q_INVOKABLE void login();
  Q_INVOKABLE void register_with_invite();
  Q_INVOKABLE void enter_workspace_a();
  Q_INVOKABLE void enter_workspace_b();
  Q_INVOKABLE void enter_workspace_c();
  Q_INVOKABLE void copy_account_number();
  Q_INVOKABLE void logout();
  Q_INVOKABLE void delete_account();
  Q_INVOKABLE void confirm_billing_country();
  Q_INVOKABLE void show_page(const QString &page);
  Q_INVOKABLE void show_screen(const QString &screen);
  Q_INVOKABLE void select_region_by_id(qint64 id);
  Q_INVOKABLE void toggle_connection();
  Q_INVOKABLE void set_language(int index);
  Q_INVOKABLE void open_link(const QString &link);
  Q_INVOKABLE void open_routing_page();
  Q_INVOKABLE void open_settings_page();
  Q_INVOKABLE void set_routing_mode(const QString &mode);
  Q_INVOKABLE void switch_routing_tab(const QString &tab);
  Q_INVOKABLE void set_add_panel_open(bool open);
  Q_INVOKABLE void add_rule();
  Q_INVOKABLE void add_service_rule();
  Q_INVOKABLE void ask_remove_app(const QString &key);
  Q_INVOKABLE void ask_remove_site(const QString &key);
  Q_INVOKABLE void confirm_remove_rule();
  Q_INVOKABLE void toggle_app_choice(int row);
  Q_INVOKABLE void set_routing_search(const QString &text);

  // Installing replaces and releases the previous handler, then announces it.
  void install_window_drag_start(std::function<void()> handler);
  void install_window_drag_move(std::function<void(double, double, double, double)> handler);
  void install_minimize_window(std::function<void()> handler);
  void install_close_window(std::function<void()> handler);
  void install_install_update(std::function<void()> handler);
  void install_new_user(std::function<void()> handler);
  void install_login(std::function<void()> handler);
  void install_register_with_invite(std::function<void()> handler);
  void install_enter_workspace_a(std::function<void()> handler);
  void install_enter_workspace_b(std::function<void()> handler);
  void install_enter_workspace_c(std::function<void()> handler);
  void install_copy_account_number(std::function<void()> handler);
  void install_logout(std::function<void()> handler);
  void install_delete_account(std::function<void()> handler);
  void install_confirm_billing_country(std::function<void()> handler);
  void install_show_page(std::function<void(const QString &)> handler);
  void install_show_screen(std::function<void(const QString &)> handler);
  void install_select_region_by_id(std::function<void(qint64)> handler);
  void install_toggle_connection(std::function<void()> handler);
  void install_set_language(std::function<void(int)> handler);
  void install_open_link(std::function<void(const QString &)> handler);
  void install_open_routing_page(std::function<void()> handler);
  void install_open_settings_page(std::function<void()> handler);
  void install_set_routing_mode(std::function<void(const QString &)> handler);
  void install_switch_routing_tab(std::function<void(const QString &)> handler);
  void install_set_add_panel_open(std::function<void(bool)> handler);
  void install_add_rule(std::function<void()> handler);
  void install_add_service_rule(std::function<void()> handler);
  void install_ask_remove_app(std::function<void(const QString &)> handler);
  void install_ask_remove_site(std::function<void(const QString &)> handler);
  void install_confirm_remove_rule(std::function<void()> handler);
  void install_toggle_app_choice(std::function<void(int)> handler);
  void install_set_routing_search(std::function<void(const QString &)> handler);

 signals:
  void screenChanged();
  void pageChanged();
  void logged_inChanged();
  void save_number_openChanged();
  void logout_confirm_openChanged();
  void rule_delete_openChanged();
  void support_openChanged();
  void delete_account_openChanged();
  void language_openChanged();
  void update_install_openChanged();
  void rule_delete_is_appChanged();
  void toast_textChanged();
  void toast_visibleChanged();
  void toast_longChanged();
  void update_availableChanged();
  void update_versionChanged();
  void auth_busyChanged();
  void billing_choiceChanged();
  void registered_numberChanged();
  void account_number_textChanged();
  void connection_stateChanged();
  void tunnel_upChanged();
  void subscription_stateChanged();
  void no_subscriptionChanged();
  void needs_subscriptionChanged();
  void subscription_textChanged();
  void subscription_date_textChanged();
  void servers_status_textChanged();
  void selected_region_idChanged();
  void region_selectedChanged();
  void selected_regionChanged();
  void routing_modeChanged();
  void routing_mode_labelChanged();
  void routing_tabChanged();
  void routing_searchChanged();
  void add_panel_openChanged();
  void can_add_ruleChanged();
  void apps_scanningChanged();
  void preset_availableChanged();
  void ui_scaleChanged();
  void handler_installed(const QString &callback);

 private:
  struct Derived {
    bool tunnel_up = false;
    bool no_subscription = false;
    bool needs_subscription = false;
  };
  Derived update_derived();
  void emit_derived(Derived changed);

  QString screen_ = QStringLiteral("welcome");
  QString page_ = QStringLiteral("dashboard");
  bool logged_in_ = false;
  bool save_number_open_ = false;
  bool logout_confirm_open_ = false;
  bool rule_delete_open_ = false;
  bool support_open_ = false;
  bool delete_account_open_ = false;
  bool language_open_ = false;
  bool update_install_open_ = false;
  bool rule_delete_is_app_ = false;
  QString toast_text_;
  bool toast_visible_ = false;
  bool toast_long_ = true;
  bool update_available_ = false;
  QString update_version_;
  bool auth_busy_ = false;
  QString billing_choice_;
  QString registered_number_ = QStringLiteral("---- ---- ---- ----");
  QString account_number_text_ = QStringLiteral("---- ---- ---- ----");
  QString connection_state_ = QStringLiteral("disconnected");
  bool tunnel_up_ = false;
  int subscription_state_ = -1;
  bool no_subscription_ = false;
  bool needs_subscription_ = false;
  QString subscription_text_;
  QString subscription_date_text_;
  RowList<RegionRow> region_rows_;
  QString servers_status_text_;
  qint64 selected_region_id_ = -1;
  bool region_selected_ = false;
  RegionRow selected_region_;
  QString routing_mode_ = QStringLiteral("everywhere");
  QString routing_mode_label_;
  QString routing_tab_ = QStringLiteral("sites");
  QString routing_search_;
  bool add_panel_open_ = false;
  bool can_add_rule_ = false;
  bool apps_scanning_ = false;
  RowList<AppChoiceRow> app_choices_;
  RowList<RuleRow> app_rules_;
  RowList<RuleRow> site_rules_;
  bool preset_available_ = true;
  double ui_scale_ = 1.0;

  CallbackSlot<void()> window_drag_start_handler_;
  CallbackSlot<void(double, double, double, double)> window_drag_move_handler_;
  CallbackSlot<void()> minimize_window_handler_;
  CallbackSlot<void()> close_window_handler_;
  CallbackSlot<void()> install_update_handler_;
  CallbackSlot<void()> new_user_handler_;
  CallbackSlot<void()> login_handler_;
  CallbackSlot<void()> register_with_invite_handler_;
  CallbackSlot<void()> enter_workspace_a_handler_;
  CallbackSlot<void()> enter_workspace_b_handler_;
  CallbackSlot<void()> enter_workspace_c_handler_;
  CallbackSlot<void()> copy_account_number_handler_;
  CallbackSlot<void()> logout_handler_;
  CallbackSlot<void()> delete_account_handler_;
  CallbackSlot<void()> confirm_billing_country_handler_;
  CallbackSlot<void(const QString &)> show_page_handler_;
  CallbackSlot<void(const QString &)> show_screen_handler_;
  CallbackSlot<void(qint64)> select_region_by_id_handler_;
  CallbackSlot<void()> toggle_connection_handler_;
  CallbackSlot<void(int)> set_language_handler_;
  CallbackSlot<void(const QString &)> open_link_handler_;
  CallbackSlot<void()> open_routing_page_handler_;
  CallbackSlot<void()> open_settings_page_handler_;
  CallbackSlot<void(const QString &)> set_routing_mode_handler_;
  CallbackSlot<void(const QString &)> switch_routing_tab_handler_;
  CallbackSlot<void(bool)> set_add_panel_open_handler_;
  CallbackSlot<void()> add_rule_handler_;
  CallbackSlot<void()> add_service_rule_handler_;
  CallbackSlot<void(const QString &)> ask_remove_app_handler_;
  CallbackSlot<void(const QString &)> ask_remove_site_handler_;
  CallbackSlot<void()> confirm_remove_rule_handler_;
  CallbackSlot<void(int)> toggle_app_choice_handler_;
  CallbackSlot<void(const QString &)> set_routing_search_handler_;
};

}  // namespace ravu::desktop
