// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <map>

/// A posted notification: its name and the object that posted it (or none).
struct Notification
{
    QString name;
    const void *object = nullptr;
};

/// Synchronous notifications: a post calls every matching observer before it returns.
class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    /// object, when given, limits the observer to notifications posted by that object.
    /// Returns a token for removeObserver.
    int addObserver(const QString &name, const void *object, Observer observer);
    void removeObserver(int token);
    void postNotificationName(const QString &name, const void *object = nullptr);

private:
    struct Entry
    {
        QString name;
        const void *object;
        Observer observer;
    };
    std::map<int, Entry> m_observers;
    int m_nextToken = 1;
};
