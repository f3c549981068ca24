#pragma once
// A paint device that keeps the texts drawn on it, as its paint engine receives them: what a view
// or a delegate shows in words (an ellipsis included), without reading pixels. Everything else
// painted is dropped. Its resolution is the test's choice, so one view can be drawn at several
// font sizes in pixels.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

namespace quarn::test {

class TextRecorder final : public QPaintDevice {
 public:
  explicit TextRecorder(QSize size = {2000, 2000}, int dpi = 96)
      : size_(size), dpi_(dpi), engine_(std::make_unique<Engine>()) {}

  QPaintEngine* paintEngine() const override { return engine_.get(); }
  // Every text item drawn since the last clear, in drawing order.
  const QStringList& texts() const { return engine_->texts; }
  void clear() { engine_->texts.clear(); }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return size_.width() * 254 / (dpi_ * 10);
      case PdmHeightMM: return size_.height() * 254 / (dpi_ * 10);
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return dpi_;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class Engine final : public QPaintEngine {
   public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
  };

  QSize size_;
  int dpi_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace quarn::test
