#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/translate.h"

namespace ravu::desktop {
namespace {

using Lines = std::vector<std::string_view>;

TEST(TextTable, EveryRowHasBothTexts) {
  auto keys = text_keys();
  EXPECT_EQ(keys.size(), 117u);
  std::set<std::string_view> unique(keys.begin(), keys.end());
  EXPECT_EQ(unique.size(), keys.size());
  for (auto key : keys) {
    EXPECT_GE(key.size(), 2u);
    EXPECT_LE(key.size(), 27u);
    EXPECT_NE(translate(0, key), "") << key;
    EXPECT_NE(translate(1, key), "") << key;
  }
}

TEST(TextTable, KeysThatTheCoreAndTheFlowsSendResolve) {
  // Toast keys of the core's connect result, and keys the flows and the
  // start-up show without a form.
  for (const char* key :
       {"err_bad_config", "err_adapter_busy", "err_no_permission", "err_no_permission_appimage",
        "err_tunnel_failed", "err_core_missing", "err_network", "err_no_network", "err_auth_failed",
        "err_register_failed", "err_invite_invalid", "err_device_limit",
        "err_subscription_required", "err_delete_failed", "err_copy_failed", "err_no_region",
        "err_link", "toast_copied", "toast_site_added", "toast_app_added", "toast_site_removed",
        "toast_app_removed", "toast_account_deleted", "toast_routing_mode_changed",
        "warn_foreign_proxy", "update_downloading", "update_failed", "err_apps_scan_failed",
        "err_site_invalid"}) {
    EXPECT_NE(translate(0, key), "") << key;
    EXPECT_NE(translate(1, key), "") << key;
  }
}

TEST(TextTable, ExactTexts) {
  const struct {
    const char* key;
    const char* ru;
    const char* en;
  } rows[] = {
      {"no", "Нет", "No"},
      {"got_it", "Далее", "Next"},
      {"logout", "Выход", "Exit"},
      {"welcome_new_user", "Я новый пользователь", "I'm a new user"},
      {"connecting", "Подключение...", "Connecting..."},
      {"update_downloading", "Загружаю обновление…", "Downloading the update…"},
      {"lang_russian", "Русский", "Русский"},
      {"lang_english", "English", "English"},
      {"routing_mode_selected_short", "Только в выбранном", "Only selected"},
      {"billing_warning",
       "Платежную страну нельзя изменить позже. Чтобы\nиспользовать другую, нужно будет создать "
       "новый\nаккаунт",
       "Payment country can't be changed later. To use a\ndifferent one, you'll need to create a "
       "new account"},
      {"warn_foreign_proxy",
       "В системе включён прокси другого клиента — браузер идёт через него, мимо Ravu",
       "Another client's system proxy is on — the browser goes through it, bypassing Ravu"},
      {"err_invite_invalid", "Пригласительный код не подошёл. Проверьте его и попробуйте ещё раз",
       "This invite code did not work. Check it and try again"},
      {"err_core_missing", "Не найден файл ядра ravucore рядом с приложением",
       "ravucore core file is missing next to the app"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(translate(0, row.key), row.ru) << row.key;
    EXPECT_EQ(translate(1, row.key), row.en) << row.key;
  }
  EXPECT_EQ(translate(0, "regular_servers"), translate(0, "premium_servers"));
  EXPECT_EQ(translate(1, "regular_servers"), "Premium servers");
  EXPECT_EQ(translate(0, "nav_settings"), translate(0, "settings_title"));
  EXPECT_EQ(translate(1, "nav_settings"), translate(1, "settings_title"));

  // The site hint names one example domain, the same in both languages.
  std::string ru(translate(0, "routing_hint_sites")), en(translate(1, "routing_hint_sites"));
  const std::string ru_head = "Домен сайта или название популярного приложения — например, ";
  const std::string en_head = "A site or the name of a popular service — for example, ";
  ASSERT_EQ(ru.rfind(ru_head, 0), 0u);
  ASSERT_EQ(en.rfind(en_head, 0), 0u);
  std::string ru_domain = ru.substr(ru_head.size(), ru.find(' ', ru_head.size()) - ru_head.size());
  std::string en_domain = en.substr(en_head.size(), en.find(' ', en_head.size()) - en_head.size());
  EXPECT_EQ(ru_domain, en_domain);
  EXPECT_EQ(ru.substr(ru_head.size() + ru_domain.size()),
            " или YouTube. Мы определим все нужные домены автоматически");
  EXPECT_EQ(en.substr(en_head.size() + en_domain.size()),
            " or YouTube. We will figure out the domains it needs automatically");
}

TEST(TextTable, LanguageIndexAndMissingKeys) {
  for (int language : {0, 2, -1, 1000, INT32_MIN}) EXPECT_EQ(translate(language, "yes"), "Да");
  EXPECT_EQ(translate(1, "yes"), "Yes");
  for (const char* key : {"", "y", "YES", "yes ", " yes", "nav_home\n", "unknown_key",
                          "routing_mode_selected_shortX", "a_key_much_longer_than_any_key_in_table"}) {
    EXPECT_EQ(translate(0, key), "") << key;
    EXPECT_EQ(translate(1, key), "") << key;
  }
  EXPECT_EQ(translate(1, std::string_view("yes\0", 4)), "");
}

TEST(TextTable, LinesSplitAtEveryLineFeed) {
  EXPECT_EQ(translate_lines(0, "update_install_note"),
            (Lines{"Приложение закроется", "и запустит установщик"}));
  EXPECT_EQ(translate_lines(1, "signup_subtitle").size(), 1u);
  EXPECT_EQ(translate_lines(0, "signup_subtitle").size(), 2u);
  EXPECT_EQ(translate_lines(0, "save_number_warning").size(), 4u);
  EXPECT_EQ(translate_lines(1, "save_number_warning").size(), 3u);
  EXPECT_EQ(translate_lines(0, "missing_key"), Lines{""});
  EXPECT_EQ(translate_lines(1, "yes"), Lines{"Yes"});
}

TEST(TextTable, QtTexts) {
  EXPECT_EQ(translate_text(0, QStringLiteral("nav_home")), QStringLiteral("Главная"));
  EXPECT_EQ(translate_text(1, QStringLiteral("nav_home")), QStringLiteral("Home"));
  EXPECT_EQ(translate_text(1, QStringLiteral("ключ")), QString());
  EXPECT_EQ(translate_text_lines(1, QStringLiteral("support_title")),
            (QStringList{QStringLiteral("Support will help you"), QStringLiteral("with any questions")}));
  EXPECT_EQ(translate_text_lines(1, QString()), QStringList{QString()});
}

}  // namespace
}  // namespace ravu::desktop
