#include "image/CSha256.h"

#include <QCryptographicHash>
#include <limits>

std::string CSha256::Hex(const uint8_t* bytes, size_t count) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash takes its input in pieces whose length fits a qsizetype.
    constexpr size_t kPiece = size_t{1} << 30;
    for (size_t done = 0; done < count; done += kPiece) {
        const size_t piece = std::min(kPiece, count - done);
        hash.addData(QByteArrayView(bytes + done, static_cast<qsizetype>(piece)));
    }
    return hash.result().toHex().toStdString();
}
