/*
 * Checks that the symbol names used by the interface can be found and drawn. Most names are
 * gathered from the code that supplies them, such as the header pills, ribbon commands and lenses,
 * so a name added there without an image fails here. Drawn symbols are judged by counting covered
 * pixels, not by comparison with stored pictures.
 */
#include "ui/Toolkit/SymbolImages.h"

#include <gtest/gtest.h>

#include "Commands/RibbonModel.h"
#include "Lenses/LensProtocol.h"
#include "UI/HeaderPills.h"
#include "UI/SymbolKindIcon.h"

using namespace quarn;

TEST(SymbolImagesTest, EverySymbolOfTheBarsExists) {
  const std::vector<std::string> names = {
      "doc",
      "doc.text",
      HeaderPills::type("Plain Text", std::nullopt).symbol,
      HeaderPills::connection("host").symbol,
      HeaderPills::disk(DiskChangeStatus::reloaded({}), true, {}, {}).symbol,
      HeaderPills::disk(DiskChangeStatus::changed(), true, {}, {}).symbol,
      HeaderPills::disk(DiskChangeStatus::deleted(), true, {}, {}).symbol,
      HeaderPills::disk(DiskChangeStatus::notWatched(), true, {}, {}).symbol,
  };
  for (const std::string& name : names) EXPECT_TRUE(SymbolImages::exists(name)) << name;
  EXPECT_FALSE(SymbolImages::exists("no.such.symbol"));
  // A name containing a path is refused, even one that might lead back to the doc symbol found
  // above.
  EXPECT_FALSE(SymbolImages::exists("../symbols/doc"));
}

TEST(SymbolImagesTest, EverySymbolOfTheRibbonFindBarAndOutlineIsDrawn) {
  std::vector<std::string> names = {"ellipsis", "chevron.up", "chevron.down", "arrow.down.right.and.arrow.up.left"};
  for (const auto& [command, symbol] : RibbonModel::commandSymbols()) names.push_back(symbol);
  for (DocumentViewMode mode : LensKinds::all()) names.push_back(LensKinds::symbolName(mode));
  for (SymbolKind kind : kAllSymbolKinds) names.push_back(std::string(SymbolKindIcon::symbolName(kind)));
  // These two kinds share a symbol, so the list holds a duplicate, which is simply drawn twice.
  EXPECT_EQ(SymbolKindIcon::symbolName(SymbolKind::method), SymbolKindIcon::symbolName(SymbolKind::function));

  for (const std::string& name : names) {
    const QImage image = SymbolImages::image(name, QSizeF(16, 16), Qt::black);
    ASSERT_FALSE(image.isNull()) << name;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) covered += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    // Something is drawn, and not a filled square.
    EXPECT_GT(covered, 8) << name;
    // The bound is 170 in integer arithmetic, so 9 to 169 pixels may be more than half opaque.
    EXPECT_LT(covered, 16 * 16 * 2 / 3) << name;
  }
}

TEST(SymbolImagesTest, ASymbolTakesTheTintOnItsShapesOnly) {
  const QColor tint(200, 40, 10);
  const QImage trash = SymbolImages::image("trash", QSizeF(11, 11), tint, 2);
  ASSERT_FALSE(trash.isNull());
  // A side of 11 at scale 2 gives 22 pixels, 484 in all.
  EXPECT_EQ(trash.size(), QSize(22, 22));
  int covered = 0;
  int clear = 0;
  for (int y = 0; y < trash.height(); ++y) {
    for (int x = 0; x < trash.width(); ++x) {
      const QColor pixel = trash.pixelColor(x, y);
      if (pixel.alpha() == 0) {
        ++clear;
        continue;
      }
      ++covered;
      // Un-premultiplied, every covered pixel is the tint at some coverage.
      if (pixel.alpha() > 128) {
        // Fainter pixels are left out because dividing out a small alpha magnifies rounding; above
        // 128, one step of error grows to about two, within the tolerance of 3.
        EXPECT_NEAR(pixel.red(), tint.red(), 3) << x << "," << y;
        EXPECT_NEAR(pixel.green(), tint.green(), 3) << x << "," << y;
      }
    }
  }
  EXPECT_GT(covered, 20);
  EXPECT_GT(clear, 100);

  QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  EXPECT_FALSE(SymbolImages::draw(painter, QRectF(0, 0, 11, 11), "no.such.symbol", tint));
  EXPECT_TRUE(SymbolImages::draw(painter, QRectF(0, 0, 11, 11), "doc", tint));
}
