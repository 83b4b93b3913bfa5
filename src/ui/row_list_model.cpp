#include "ui/row_list_model.h"

namespace ravu {

QHash<int, QByteArray> RowListModel::roleNames() const { return {{ItemRole, "item"}}; }

}  // namespace ravu
