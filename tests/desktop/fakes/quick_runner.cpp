#include "quick_runner.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "accessible_tree.h"
#include "inter_font.h"
#include "text/translate.h"
#include "ui/ui_globals_qml.h"
#include "window/main_window.h"

// The forms are the QML module of the desktop program's library; a static
// module is reached through its plugin.
Q_IMPORT_QML_PLUGIN(RavuConnectPlugin)

namespace ravu::desktop::test {

void QuickRunnerSetup::applicationAvailable() {
  if (options_.fonts == Fonts::Inter) {
    load_inter_font();
  } else if (const QString error = register_main_window_fonts(embedded_font_files()); !error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    std::exit(1);
  }
  if (options_.manual_clock) {
    driver_ = make_animation_driver();
    driver_->install();
  }
}

void QuickRunnerSetup::qmlEngineAvailable(QQmlEngine *engine) {
  // Qt 6.4 does not search the resource prefix of the modules by itself.
  engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
  register_globals();
  QQmlContext *context = engine->rootContext();
  if (driver_) context->setContextProperty(QStringLiteral("animationClock"), new AnimationClock(driver_));
  context->setContextProperty(QStringLiteral("accessibleTree"), new AccessibleTree(engine));
  if (!options_.output_name.isEmpty()) context->setContextProperty(options_.output_name, options_.output_path);
  expose(context);
}

void GlobalsRunnerSetup::register_globals() { register_ui_globals(&state_, &text_); }

void reset_texts(UiText &text) {
  text.install_tr(translate_text);
  text.install_tr_lines(translate_text_lines);
  text.write_language(0);
}

void set_dialog_flags(UiState &state, bool open) {
  state.write_save_number_open(open);
  state.write_logout_confirm_open(open);
  state.write_rule_delete_open(open);
  state.write_support_open(open);
  state.write_delete_account_open(open);
  state.write_language_open(open);
  state.write_update_install_open(open);
}

QVariantMap dialog_flags(const UiState &state) {
  return {{"save_number_open", state.save_number_open()},
          {"logout_confirm_open", state.logout_confirm_open()},
          {"rule_delete_open", state.rule_delete_open()},
          {"support_open", state.support_open()},
          {"delete_account_open", state.delete_account_open()},
          {"language_open", state.language_open()},
          {"update_install_open", state.update_install_open()}};
}

namespace {

template <class... Args>
void record(UiState &state, void (UiState::*install)(std::function<void(Args...)>), const QString &name,
            const CallSink &sink) {
  (state.*install)([name, sink](Args... args) { sink(name, QVariantList{QVariant::fromValue(args)...}); });
}

using Installer = void (*)(UiState &, const CallSink &);

const std::map<QString, Installer> &installers() {
#define RAVU_CALLBACK(callback) \
  {QStringLiteral(#callback), [](UiState &s, const CallSink &k) { record(s, &UiState::install_##callback, QStringLiteral(#callback), k); }}
  static const std::map<QString, Installer> table{
      RAVU_CALLBACK(window_drag_start),     RAVU_CALLBACK(window_drag_move),
      RAVU_CALLBACK(minimize_window),       RAVU_CALLBACK(close_window),
      RAVU_CALLBACK(install_update),        RAVU_CALLBACK(new_user),
      RAVU_CALLBACK(login),                 RAVU_CALLBACK(register_with_invite),
      RAVU_CALLBACK(enter_workspace_a),     RAVU_CALLBACK(enter_workspace_b),
      RAVU_CALLBACK(enter_workspace_c),     RAVU_CALLBACK(copy_account_number),
      RAVU_CALLBACK(logout),                RAVU_CALLBACK(delete_account),
      RAVU_CALLBACK(confirm_billing_country), RAVU_CALLBACK(show_page),
      RAVU_CALLBACK(show_screen),           RAVU_CALLBACK(select_region_by_id),
      RAVU_CALLBACK(toggle_connection),     RAVU_CALLBACK(set_language),
      RAVU_CALLBACK(open_link),             RAVU_CALLBACK(open_routing_page),
      RAVU_CALLBACK(open_settings_page),    RAVU_CALLBACK(set_routing_mode),
      RAVU_CALLBACK(switch_routing_tab),    RAVU_CALLBACK(set_add_panel_open),
      RAVU_CALLBACK(add_rule),              RAVU_CALLBACK(add_service_rule),
      RAVU_CALLBACK(ask_remove_app),        RAVU_CALLBACK(ask_remove_site),
      RAVU_CALLBACK(confirm_remove_rule),   RAVU_CALLBACK(toggle_app_choice),
      RAVU_CALLBACK(set_routing_search),
  };
#undef RAVU_CALLBACK
  return table;
}

}  // namespace

void record_callbacks(UiState &state, const QStringList &names, const CallSink &sink) {
  for (const QString &name : names) {
    const auto it = installers().find(name);
    if (it == installers().end()) qFatal("no UiState callback named %s", qPrintable(name));
    it->second(state, sink);
  }
}

void record_all_callbacks(UiState &state, const CallSink &sink) {
  for (const auto &[name, install] : installers()) install(state, sink);
}

}  // namespace ravu::desktop::test
