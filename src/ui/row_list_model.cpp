#include "ui/row_list_model.h"

namespace ravu::desktop {

QHash<int, QByteArray> RowListModel::roleNames() const { return {{ItemRole, "item"}}; }

}  // namespace ravu::desktop
