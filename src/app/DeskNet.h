#pragma once

#include <QJsonObject>
#include <QString>

// The session with the town server and the store of everything the server has told the program.
class DeskNet {
public:
    // One member of the town.
    struct Person {
        QString id;
        QString name;
        QString at;
        QString act;
        QString note;
        qint64 coins = 0;
        QJsonObject outfit;
        QString uid;
        bool operator==(const Person&) const = default;
    };
};
