#include "platform/CImageFile.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t kPiece = CImageFile::kPieceSize;

struct PieceCase {
    const char* name;
    uint64_t size;
    int pieces;
};

class CImageFilePiecesTest : public testing::TestWithParam<PieceCase> {
protected:
    CTempDir m_dir;
};

// A large image is read in pieces, with a pause after each for the window; the bytes still
// arrive whole and in their places.
TEST_P(CImageFilePiecesTest, ReadsTheWholeFileAndPausesAfterEachPiece) {
    std::string content(GetParam().size, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i + i / 4099);
    }
    CImageFile file;
    ASSERT_EQ(file.Open(m_dir.Write("image.mot", content)), CImageFile::OpenResult::Opened);
    std::vector<uint8_t> buffer(content.size() + 1, 0xEE);
    uint64_t bytesRead = 0;
    int pauses = 0;

    ASSERT_TRUE(file.Read(buffer.data(), content.size(), bytesRead, [&] { ++pauses; }));

    EXPECT_EQ(bytesRead, content.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), content);
    EXPECT_EQ(buffer.back(), 0xEE) << "wrote past the size";
    EXPECT_EQ(pauses, GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CImageFilePiecesTest,
                         testing::Values(PieceCase{"Empty", 0, 0}, PieceCase{"OneByte", 1, 1},
                                         PieceCase{"JustUnderAPiece", kPiece - 1, 1},
                                         PieceCase{"OnePiece", kPiece, 1},
                                         PieceCase{"JustOverAPiece", kPiece + 1, 2},
                                         PieceCase{"SeveralPieces", 3 * kPiece + 5, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CImageFileTest, AFileShorterThanAskedEndsTheReadWithWhatItHolds) {
    CTempDir dir;
    CImageFile file;
    ASSERT_EQ(file.Open(dir.Write("short.mot", std::string(kPiece + 10, 'x'))),
              CImageFile::OpenResult::Opened);
    std::vector<uint8_t> buffer(2 * kPiece);
    uint64_t bytesRead = 0;

    EXPECT_TRUE(file.Read(buffer.data(), buffer.size(), bytesRead));

    EXPECT_EQ(bytesRead, kPiece + 10);
}

} // namespace
