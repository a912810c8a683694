// SPDX-License-Identifier: GPL-3.0-or-later
// The table reader with the column assignment, as an import runs them: decoding, header
// analysis, the checks, the rows, then the series' text export of what came in.
//
// Input: one byte of switches (bit 0 the first row holds names, bits 1-2 the zero-removal
// mode, bit 3 choose the columns from the next five bytes), then the table's bytes.

#include "platform/Alert.h"
#include "platform/Controls.h"
#include "points/DataPoint.h"
#include "series/Controller.h"
#include "series/InterfaceDictionary.h"
#include "textimport/DataSetReceiver.h"
#include "textimport/TXTParser.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// Every alert is answered with its default button: "Warning" goes on with the import.
class Answers : public AlertPresenter
{
public:
    void runModalAlert(const Alert &, Completion completion) override
    {
        if (completion)
            completion(AlertDefaultReturn);
    }
    void beginAlertSheet(const Alert &, WindowState &, Completion completion) override
    {
        if (completion)
            completion(AlertDefaultReturn);
    }
};

class Receiver : public DataSetReceiver
{
public:
    void performAddFiles(DataSet dataSet) override { received = std::move(dataSet); }
    std::optional<DataSet> received;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::uint8_t switches = size > 0 ? data[0] : 0;
    std::uint8_t columns[5] = {255, 255, 255, 255, 255};
    std::size_t skip = size > 0 ? 1 : 0;
    if ((switches & 8) && size >= 6) {
        for (int k = 0; k < 5; ++k)
            columns[k] = data[1 + k];
        skip = 6;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data + skip), qsizetype(size - skip));

    TXTSheet sheet;
    TXTParser parser(sheet);
    Answers answers;
    Receiver receiver;
    WindowState window;
    parser.setAlertPresenter(&answers);
    parser.setDocument(&receiver);
    parser.setDocumentWindow(&window);
    parser.setRowName((switches & 1) == 0);
    parser.setRemoveZeros((switches >> 1) & 3);
    parser.getDataFromBytes(bytes, QStringLiteral("fuzz"));

    PopUpButton *pops[] = {&sheet.samplePop, &sheet.heightPop, &sheet.topPop, &sheet.leftPop,
                           &sheet.rightPop};
    const int items = sheet.topPop.numberOfItems();
    for (int k = 0; k < 5; ++k)
        if (columns[k] != 255 && items > 0)
            pops[k]->selectItemAtIndex(columns[k] % items);
    parser.parseTXT(&sheet.importButton);

    if (receiver.received) {
        Controller serie;
        serie.setInterface(InterfaceDictionary());
        serie.updateData(receiver.received->points);
        serie.setTitle(receiver.received->title);
        serie.changeColumnNames(receiver.received->columnNames);
        (void)serie.extractTXTBytes();
    }
    return 0;
}
