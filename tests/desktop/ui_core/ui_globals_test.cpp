// The two UI globals as the forms and the logic see them: properties,
// change notifications, derived values, list models and callback slots.
#include <QAbstractItemModelTester>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "qt_printers.h"
#include "ui_invoke.h"
#include "ui/ui_state.h"
#include "ui/ui_text.h"

namespace ravu::desktop {
namespace {

struct PropertyCase {
  const char *name;
  QVariant initial;
  QVariant other;
  bool qml_writable;
  std::function<void(UiState &, const QVariant &)> write;
};

#define CASE(name, type, initial, other, qml) \
  PropertyCase{#name, QVariant::fromValue<type>(initial), QVariant::fromValue<type>(other), qml, \
               [](UiState &s, const QVariant &v) { s.write_##name(v.value<type>()); }}

RegionRow sample_region() {
  RegionRow row;
  row.city = "Амстердам";
  row.name = "Нидерланды";
  row.id = (qint64(1) << 40) + 7;
  row.has_flag = true;
  row.flag = QImage(2, 2, QImage::Format_ARGB32_Premultiplied);
  row.flag.fill(Qt::red);
  return row;
}

std::vector<PropertyCase> property_cases() {
  const QString placeholder = "---- ---- ---- ----";
  return {
      CASE(screen, QString, "welcome", "login", true),
      CASE(page, QString, "dashboard", "regions", false),
      CASE(logged_in, bool, false, true, false),
      CASE(save_number_open, bool, false, true, true),
      CASE(logout_confirm_open, bool, false, true, true),
      CASE(rule_delete_open, bool, false, true, true),
      CASE(support_open, bool, false, true, true),
      CASE(delete_account_open, bool, false, true, true),
      CASE(language_open, bool, false, true, true),
      CASE(update_install_open, bool, false, true, true),
      CASE(rule_delete_is_app, bool, false, true, false),
      CASE(toast_text, QString, "", "Готово", false),
      CASE(toast_visible, bool, false, true, false),
      CASE(toast_long, bool, true, false, false),
      CASE(update_available, bool, false, true, false),
      CASE(update_version, QString, "", "1.2.3", false),
      CASE(auth_busy, bool, false, true, false),
      CASE(billing_choice, QString, "", "ru", true),
      CASE(registered_number, QString, placeholder, "1234 5678 9012 3456", false),
      CASE(account_number_text, QString, placeholder, "1234 5678 9012 3456", false),
      CASE(connection_state, QString, "disconnected", "connecting", false),
      CASE(subscription_state, int, -1, 0, false),
      CASE(subscription_text, QString, "", "Продлится ", false),
      CASE(subscription_date_text, QString, "", "5 марта", false),
      CASE(servers_status_text, QString, "", "Загрузка…", false),
      CASE(selected_region_id, qint64, -1, (qint64(1) << 40) + 7, false),
      CASE(region_selected, bool, false, true, false),
      CASE(selected_region, RegionRow, RegionRow(), sample_region(), false),
      CASE(routing_mode, QString, "everywhere", "selected", false),
      CASE(routing_mode_label, QString, "", "Во всех местах · 3 правила", false),
      CASE(routing_tab, QString, "sites", "apps", false),
      CASE(routing_search, QString, "", "example.org", true),
      CASE(add_panel_open, bool, false, true, false),
      CASE(can_add_rule, bool, false, true, false),
      CASE(apps_scanning, bool, false, true, false),
      CASE(preset_available, bool, true, false, false),
      CASE(ui_scale, double, 1.0, 1.25, false),
  };
}

#undef CASE

const std::vector<const char *> kDerived = {"tunnel_up", "no_subscription", "needs_subscription"};
const std::vector<const char *> kModels = {"region_rows", "app_choices", "app_rules", "site_rules"};

QMetaProperty meta_property(const QObject &object, const char *name) {
  const int index = object.metaObject()->indexOfProperty(name);
  return index < 0 ? QMetaProperty() : object.metaObject()->property(index);
}

TEST(UiState, EveryPropertyStartsRightAndNotifiesOnlyOnRealChange) {
  for (const PropertyCase &c : property_cases()) {
    SCOPED_TRACE(c.name);
    UiState state;
    const QMetaProperty property = meta_property(state, c.name);
    ASSERT_TRUE(property.isValid());
    ASSERT_TRUE(property.hasNotifySignal());
    EXPECT_EQ(QString(property.notifySignal().name()), QString(c.name) + "Changed");
    EXPECT_EQ(property.read(&state), c.initial);
    EXPECT_EQ(property.isWritable(), c.qml_writable);

    QSignalSpy spy(&state, property.notifySignal());
    c.write(state, c.initial);
    EXPECT_EQ(spy.count(), 0);
    c.write(state, c.other);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(property.read(&state), c.other);
    c.write(state, c.other);
    EXPECT_EQ(spy.count(), 1);

    // A form writes through the meta-object, as the QML engine does.
    EXPECT_EQ(property.write(&state, c.initial), c.qml_writable);
    EXPECT_EQ(property.read(&state), c.qml_writable ? c.initial : c.other);
    EXPECT_EQ(spy.count(), c.qml_writable ? 2 : 1);
  }
}

TEST(UiState, DeclaresExactlyTheTabledProperties) {
  UiState state;
  std::set<std::string> expected;
  for (const PropertyCase &c : property_cases()) expected.insert(c.name);
  for (const char *name : kDerived) expected.insert(name);
  for (const char *name : kModels) expected.insert(name);
  ASSERT_EQ(expected.size(), 44u);

  std::set<std::string> declared;
  const QMetaObject *meta = state.metaObject();
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) declared.insert(meta->property(i).name());
  EXPECT_EQ(declared, expected);
}

TEST(UiState, DerivedPropertiesAreReadOnly) {
  UiState state;
  for (const char *name : kDerived) {
    SCOPED_TRACE(name);
    const QMetaProperty property = meta_property(state, name);
    EXPECT_FALSE(property.isWritable());
    EXPECT_FALSE(property.write(&state, true));
    EXPECT_EQ(property.read(&state), QVariant(false));
  }
}

struct DerivedCase {
  const char *connection_state;
  int subscription_state;
  bool tunnel_up;
  bool no_subscription;
  bool needs_subscription;
};

void PrintTo(const DerivedCase &c, std::ostream *out) {
  *out << '"' << c.connection_state << "\" " << c.subscription_state;
}

class UiStateDerived : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(UiStateDerived, FollowTheirInputs) {
  const DerivedCase &c = GetParam();
  UiState state;
  state.write_connection_state(c.connection_state);
  state.write_subscription_state(c.subscription_state);
  EXPECT_EQ(state.tunnel_up(), c.tunnel_up);
  EXPECT_EQ(state.no_subscription(), c.no_subscription);
  EXPECT_EQ(state.needs_subscription(), c.needs_subscription);
}

INSTANTIATE_TEST_SUITE_P(Table, UiStateDerived,
                         ::testing::Values(DerivedCase{"disconnected", -1, false, false, false},
                                           DerivedCase{"disconnected", 0, false, true, true},
                                           DerivedCase{"disconnected", 1, false, false, false},
                                           DerivedCase{"connecting", 0, false, true, false},
                                           DerivedCase{"connected", -1, true, false, false},
                                           DerivedCase{"connected", 0, true, true, false},
                                           DerivedCase{"disconnecting", 1, true, false, false},
                                           DerivedCase{"Connected", 1, false, false, false},
                                           DerivedCase{"connected ", 1, false, false, false},
                                           DerivedCase{"", 0, false, true, false}));

TEST(UiState, DerivedPropertiesNotifyOnlyWhenTheirValueChanges) {
  UiState state;
  QSignalSpy tunnel(&state, &UiState::tunnel_upChanged);
  QSignalSpy needs(&state, &UiState::needs_subscriptionChanged);
  QSignalSpy none(&state, &UiState::no_subscriptionChanged);

  state.write_connection_state("connected");
  EXPECT_EQ(tunnel.count(), 1);
  state.write_connection_state("disconnecting");  // still up
  EXPECT_EQ(tunnel.count(), 1);
  state.write_subscription_state(1);  // -1 to 1: still not "no subscription"
  EXPECT_EQ(none.count(), 0);
  state.write_subscription_state(0);
  EXPECT_EQ(none.count(), 1);
  EXPECT_EQ(needs.count(), 0);  // not while the tunnel is up
  state.write_connection_state("disconnected");
  EXPECT_EQ(tunnel.count(), 2);
  EXPECT_EQ(needs.count(), 1);
}

// A binding that runs on connection_stateChanged already sees the new derived values.
TEST(UiState, DerivedValuesAreSettledWhenTheInputNotifies) {
  UiState state;
  bool seen = false;
  QObject::connect(&state, &UiState::connection_stateChanged, [&] { seen = state.tunnel_up(); });
  state.write_connection_state("connected");
  EXPECT_TRUE(seen);
}

TEST(UiState, ListsAreConstantModelsWithOneItemRole) {
  UiState state;
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    const QMetaProperty property = meta_property(state, name);
    ASSERT_TRUE(property.isValid());
    EXPECT_TRUE(property.isConstant());
    EXPECT_FALSE(property.isWritable());
    auto *model = qobject_cast<QAbstractListModel *>(property.read(&state).value<QObject *>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->property("count"), QVariant(0));
    EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{{RowListModel::ItemRole, "item"}}));
  }
}

TEST(UiState, ReplacingAListResetsTheModelAndUpdatesCount) {
  UiState state;
  RowList<RuleRow> &rules = state.site_rules();
  QAbstractItemModelTester tester(&rules, QAbstractItemModelTester::FailureReportingMode::Warning);
  QSignalSpy reset(&rules, &QAbstractItemModel::modelReset);
  QSignalSpy count(&rules, &RowListModel::countChanged);

  state.write_site_rules({{"example.org", "example.org"}, {"preset:all_ru", "Все российские сайты"}});
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(count.count(), 1);
  ASSERT_EQ(rules.rowCount(), 2);
  const QVariant item = rules.data(rules.index(1), RowListModel::ItemRole);
  EXPECT_EQ(item.value<RuleRow>().label, "Все российские сайты");
  EXPECT_FALSE(rules.data(rules.index(1), Qt::DisplayRole).isValid());
  EXPECT_FALSE(rules.data(rules.index(2), RowListModel::ItemRole).isValid());

  state.write_site_rules({{"a", "a"}, {"b", "b"}});  // same count: a reset, no count signal
  EXPECT_EQ(reset.count(), 2);
  EXPECT_EQ(count.count(), 1);
  state.write_site_rules({});
  EXPECT_EQ(count.count(), 2);
  EXPECT_EQ(rules.count(), 0);
}

TEST(UiState, OneRowChangesInPlace) {
  UiState state;
  RowList<AppChoiceRow> &apps = state.app_choices();
  state.write_app_choices({{"F", "Firefox", "/usr/bin/firefox", {}, false, false},
                           {"T", "Telegram", "/opt/telegram/Telegram", {}, false, false}});
  QSignalSpy changed(&apps, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&apps, &QAbstractItemModel::modelReset);

  AppChoiceRow ticked = apps.rows().at(1);
  ticked.chosen = true;
  EXPECT_TRUE(apps.update_row(1, ticked));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{RowListModel::ItemRole});
  EXPECT_TRUE(apps.rows().at(1).chosen);

  EXPECT_TRUE(apps.update_row(1, ticked));  // unchanged: no signal
  EXPECT_FALSE(apps.update_row(2, ticked));
  EXPECT_FALSE(apps.update_row(-1, ticked));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(reset.count(), 0);
}

TEST(UiState, RegionIdsKeepAllSixtyFourBits) {
  UiState state;
  RegionRow row = sample_region();
  state.write_region_rows({row});
  const RegionRow back = state.region_rows().data(state.region_rows().index(0), RowListModel::ItemRole).value<RegionRow>();
  EXPECT_EQ(back.id, (qint64(1) << 40) + 7);
  EXPECT_EQ(back, row);
}

TEST(UiState, ThirtyThreeCallbacksDoNothingWithoutAHandler) {
  UiState state;
  const std::vector<QMetaMethod> methods = test::declared_callbacks(state);
  EXPECT_EQ(methods.size(), 33u);
  for (const QMetaMethod &method : methods) {
    SCOPED_TRACE(method.methodSignature().toStdString());
    EXPECT_TRUE(test::invoke_callback(state, method, test::sample_arguments(method)));
  }
  EXPECT_EQ(state.page(), "dashboard");
}

TEST(UiState, InstallingAHandlerReplacesTheOldOneAndAnnouncesIt) {
  UiState state;
  QSignalSpy installed(&state, &UiState::handler_installed);
  std::vector<QString> calls;
  state.install_show_page([&](const QString &page) { calls.push_back("first " + page); });
  state.show_page("regions");
  state.install_show_page([&](const QString &page) { calls.push_back("second " + page); });
  state.show_page("settings");
  EXPECT_EQ(calls, (std::vector<QString>{"first regions", "second settings"}));
  ASSERT_EQ(installed.count(), 2);
  EXPECT_EQ(installed.at(1).at(0).toString(), "show_page");
}

// Invocation is synchronous: the panel flag is set when the call returns.
TEST(UiState, CallbackRunsItsHandlerSynchronously) {
  UiState state;
  state.install_set_add_panel_open([&](bool open) { state.write_add_panel_open(open); });
  state.set_add_panel_open(true);
  EXPECT_TRUE(state.add_panel_open());
}

TEST(UiState, HandlerThatReplacesItselfKeepsRunning) {
  UiState state;
  std::vector<int> rows;
  state.install_toggle_app_choice([&](int row) {
    state.install_toggle_app_choice([&](int next) { rows.push_back(next * 10); });
    rows.push_back(row);
  });
  state.toggle_app_choice(1);
  state.toggle_app_choice(2);
  EXPECT_EQ(rows, (std::vector<int>{1, 20}));
}

TEST(UiText, WithoutHandlersTextsAreEmpty) {
  UiText text;
  EXPECT_EQ(text.language(), 0);
  EXPECT_EQ(text.tr_text(0, "nav_home", text.tr_revision()), QString());
  EXPECT_EQ(text.tr_lines(0, "nav_home", text.tr_lines_revision()), QStringList());
}

// A binding that calls a lookup without the revision would never see the
// handler arrive: the forms can only call the three-argument forms.
TEST(UiText, LookupsRequireTheRevision) {
  UiText text;
  const QMetaObject *meta = text.metaObject();
  EXPECT_GE(meta->indexOfMethod("tr_text(int,QString,int)"), 0);
  EXPECT_GE(meta->indexOfMethod("tr_lines(int,QString,int)"), 0);
  EXPECT_LT(meta->indexOfMethod("tr_text(int,QString)"), 0);
  EXPECT_LT(meta->indexOfMethod("tr_lines(int,QString)"), 0);
}

TEST(UiText, InstallingAHandlerBumpsItsRevision) {
  UiText text;
  QSignalSpy tr_spy(&text, &UiText::tr_revisionChanged);
  QSignalSpy lines_spy(&text, &UiText::tr_lines_revisionChanged);
  text.install_tr([](int language, const QString &key) { return QString::number(language) + key; });
  EXPECT_EQ(text.tr_revision(), 1);
  EXPECT_EQ(tr_spy.count(), 1);
  EXPECT_EQ(lines_spy.count(), 0);
  EXPECT_EQ(text.tr_text(1, "k", text.tr_revision()), "1k");

  text.install_tr_lines([](int, const QString &key) { return QStringList{key, key}; });
  text.install_tr_lines([](int, const QString &key) { return QStringList{key}; });
  EXPECT_EQ(text.tr_lines_revision(), 2);
  EXPECT_EQ(lines_spy.count(), 2);
  EXPECT_EQ(text.tr_lines(0, "k", text.tr_lines_revision()), QStringList{"k"});
}

TEST(UiText, LanguageIsReadOnlyForFormsAndNotifiesOnChange) {
  UiText text;
  const QMetaProperty language = meta_property(text, "language");
  EXPECT_FALSE(language.isWritable());
  EXPECT_FALSE(meta_property(text, "tr_revision").isWritable());
  EXPECT_FALSE(meta_property(text, "tr_lines_revision").isWritable());
  QSignalSpy spy(&text, &UiText::languageChanged);
  text.write_language(0);
  EXPECT_EQ(spy.count(), 0);
  text.write_language(1);
  text.write_language(1);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(text.language(), 1);
}

}  // namespace
}  // namespace ravu::desktop
