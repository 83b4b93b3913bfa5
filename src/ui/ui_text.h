// The UI's text global: the language and the two text-lookup callbacks.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "ui/callback_slot.h"

namespace ravu::desktop {

class UiText : public QObject {
  Q_OBJECT
  Q_PROPERTY(int language READ language NOTIFY languageChanged)
  // Bumped whenever a text handler is installed, so that bindings evaluated
  // before the handler existed are evaluated again.
  Q_PROPERTY(int tr_revision READ tr_revision NOTIFY tr_revisionChanged)
  Q_PROPERTY(int tr_lines_revision READ tr_lines_revision NOTIFY tr_lines_revisionChanged)

 public:
  using TrHandler = std::function<QString(int language, const QString &key)>;
  using TrLinesHandler = std::function<QStringList(int language, const QString &key)>;

  explicit UiText(QObject *parent = nullptr);

  int language() const { return language_; }
  int tr_revision() const { return tr_revision_; }
  int tr_lines_revision() const { return tr_lines_revision_; }

  void write_language(int language);

  // `tr` of the forms. The revision argument only makes a binding depend on
  // tr_revision; it is required, so no binding can leave the dependency out.
  // QObject::tr takes the plain name.
  Q_INVOKABLE QString tr_text(int language, const QString &key, int revision) const;
  Q_INVOKABLE QStringList tr_lines(int language, const QString &key, int revision) const;

  void install_tr(TrHandler handler);
  void install_tr_lines(TrLinesHandler handler);

 signals:
  void languageChanged();
  void tr_revisionChanged();
  void tr_lines_revisionChanged();

 private:
  int language_ = 0;
  int tr_revision_ = 0;
  int tr_lines_revision_ = 0;
  CallbackSlot<QString(int, const QString &)> tr_;
  CallbackSlot<QStringList(int, const QString &)> tr_lines_;
};

}  // namespace ravu::desktop
