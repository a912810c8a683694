// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotificationCenter.h"

#include <vector>

// Keeps observers in a map under rising tokens and calls the matching ones within the post itself,
// in the order they were added. Entries stay until their token is passed to removeObserver.
NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(const QString &name, const void *object, Observer observer)
{
    const int token = m_nextToken++;
    m_observers.emplace(token, Entry{name, object, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(int token)
{
    m_observers.erase(token);
}

void NotificationCenter::postNotificationName(const QString &name, const void *object)
{
    // Observers may add or remove observers while being called: call a copy of the matches.
    std::vector<std::pair<int, Observer>> matches;
    for (const auto &[token, entry] : m_observers)
        if (entry.name == name && (!entry.object || entry.object == object))
            matches.emplace_back(token, entry.observer);
    const Notification notification{name, object};
    // The token is looked up again because an earlier callback may have removed this observer; one
    // added during the post waits for the next.
    for (const auto &[token, observer] : matches)
        if (m_observers.count(token))
            observer(notification);
}
