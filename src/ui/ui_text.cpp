#include "ui/ui_text.h"

#include <utility>

namespace ravu::desktop {

UiText::UiText(QObject *parent) : QObject(parent) {}

void UiText::write_language(int language) {
  if (language_ == language) return;
  language_ = language;
  emit languageChanged();
}

QString UiText::tr_text(int language, const QString &key, int) const { return tr_.invoke(language, key); }

QStringList UiText::tr_lines(int language, const QString &key, int) const {
  return tr_lines_.invoke(language, key);
}

void UiText::install_tr(TrHandler handler) {
  tr_.install(std::move(handler));
  ++tr_revision_;
  emit tr_revisionChanged();
}

void UiText::install_tr_lines(TrLinesHandler handler) {
  tr_lines_.install(std::move(handler));
  ++tr_lines_revision_;
  emit tr_lines_revisionChanged();
}

}  // namespace ravu::desktop
