#include "Controller.h"

#include "points/DataPoint.h"

QByteArray Controller::extractTXTBytes() const
{
    std::string text;
    text.reserve(64 + m_tableArray.size() * 40);
    for (int i = 0; i < 5; ++i) {
        if (i < m_columnsTitles.size())
            text += m_columnsTitles[i].toStdString();
        text += i < 4 ? '\t' : '\r';
    }
    for (const DataPoint *point : m_tableArray) {
        text += point->sample().toStdString();
        text += '\t';
        point->height().appendText(text);
        text += '\t';
        point->top().appendText(text);
        text += '\t';
        point->left().appendText(text);
        text += '\t';
        point->right().appendText(text);
        text += '\r';
    }
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString Controller::extractTXTData() const
{
    return QString::fromUtf8(extractTXTBytes());
}
