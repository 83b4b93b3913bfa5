// Invokes the callbacks of a UI global by name, as the QML engine does.
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QVariant>

#include <vector>

namespace ravu::desktop::test {

// The invokable methods the object's own class declares.
inline std::vector<QMetaMethod> declared_callbacks(const QObject &object) {
  std::vector<QMetaMethod> methods;
  const QMetaObject *meta = object.metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    if (meta->method(i).methodType() == QMetaMethod::Method) methods.push_back(meta->method(i));
  return methods;
}

// One plausible value per argument: "regions", true, 1, else the default.
inline std::vector<QVariant> sample_arguments(const QMetaMethod &method) {
  std::vector<QVariant> values;
  for (int i = 0; i < method.parameterCount(); ++i) {
    QVariant value{QMetaType(method.parameterType(i))};
    if (value.typeId() == QMetaType::QString) value = QStringLiteral("regions");
    if (value.typeId() == QMetaType::Bool) value = true;
    if (value.typeId() == QMetaType::Int) value = 1;
    values.push_back(value);
  }
  return values;
}

inline bool invoke_callback(QObject &object, const QMetaMethod &method, std::vector<QVariant> values) {
  std::vector<QGenericArgument> args;
  for (QVariant &v : values) args.emplace_back(v.typeName(), v.data());
  args.resize(10);
  return method.invoke(&object, Qt::DirectConnection, args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                       args[7], args[8], args[9]);
}

}  // namespace ravu::desktop::test
