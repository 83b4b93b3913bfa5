// List models of UiState: one role `item` holding the row gadget.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include <utility>

namespace ravu::desktop {

class RowListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  static constexpr int ItemRole = Qt::UserRole + 1;

  using QAbstractListModel::QAbstractListModel;

  int count() const { return rowCount(); }
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();
};

template <class Row>
class RowList final : public RowListModel {
 public:
  using RowListModel::RowListModel;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : int(rows_.size());
  }

  QVariant data(const QModelIndex &index, int role) const override {
    if (role != ItemRole || !index.isValid() || index.parent().isValid() || index.row() >= rows_.size())
      return QVariant();
    return QVariant::fromValue(rows_.at(index.row()));
  }

  const QList<Row> &rows() const { return rows_; }

  // Installs a new list: a model reset.
  void replace(QList<Row> rows) {
    const qsizetype before = rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (rows_.size() != before) emit countChanged();
  }

  // Changes one row in place; false when the index is outside the list.
  bool update_row(int row, Row value) {
    if (row < 0 || row >= rows_.size()) return false;
    if (rows_.at(row) == value) return true;
    rows_[row] = std::move(value);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {ItemRole});
    return true;
  }

 private:
  QList<Row> rows_;
};

}  // namespace ravu::desktop
