#pragma once

#include <QObject>
#include <QString>

// A named component in an owner tree: destroyed together with its owner (Qt parent
// ownership). Forms own their data components this way.
class TComponent : public QObject {
    Q_OBJECT
public:
    explicit TComponent(QObject* owner = nullptr) : QObject(owner) {}

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
};
