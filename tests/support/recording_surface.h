// A picture that records every drawing call as one line of text ("rect 6 26 154 99"), numbers in
// the message format, so tests can compare the exact sequence a drawing makes.
#pragma once

#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "display/surface.h"
#include "model/text_format.h"

namespace dravik::testing {

// Nothing is drawn: the setters and drawing calls append to one shared list, in the order they are
// made, directly or through Record when they carry float values. The size getters add no entry, so
// code may query sizes without changing the sequence a test compares. The client size stays as
// constructed, while the draw size follows the latest Place. SaveImage also touches the disk.
class RecordingSurface : public Surface {
 public:
  RecordingSurface(float clientWidth, float clientHeight)
      : clientWidth_(clientWidth), clientHeight_(clientHeight) {}

  // The draw size is 0 by 0 until the first call; left and top are only recorded.
  void Place(float left, float top, float width, float height) override {
    drawWidth_ = width;
    drawHeight_ = height;
    Record("place", {left, top, width, height});
  }
  float DrawWidth() const override { return drawWidth_; }
  float DrawHeight() const override { return drawHeight_; }
  float ClientWidth() const override { return clientWidth_; }
  float ClientHeight() const override { return clientHeight_; }
  void SetColor(Rgb c) override {
    calls.push_back("color " + std::to_string(c.r) + " " + std::to_string(c.g) + " " +
                    std::to_string(c.b));
  }
  void SetLineWidth(int pixels) override { calls.push_back("width " + std::to_string(pixels)); }
  void SetFontSize(float points) override { Record("font", {points}); }
  void SetBold(bool bold) override { calls.push_back(bold ? "bold 1" : "bold 0"); }
  void SetTextPosition(float x, float y) override { Record("at", {x, y}); }
  void PrintLine(std::string_view text) override { calls.push_back("print " + std::string(text)); }
  void FillRect(float x1, float y1, float x2, float y2) override {
    Record("rect", {x1, y1, x2, y2});
  }
  void Line(float x1, float y1, float x2, float y2) override { Record("line", {x1, y1, x2, y2}); }
  // Adds an entry like the others; the earlier ones stay in `calls`.
  void Clear() override { calls.push_back("clear"); }
  void SetPersistent(bool on) override { calls.push_back(on ? "persistent 1" : "persistent 0"); }
  // Writes `image` to the file, or refuses after leaving a partial file when `refuseSave` is set.
  bool SaveImage(const std::string& path) override {
    // Recorded before the file is opened, so a refused or failed save shows up too.
    calls.push_back("save " + path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (refuseSave) {
      out << "partial";
      return false;
    }
    out << image;
    // Closing flushes the buffered bytes, so a write error that appears only then still makes the
    // result false.
    out.close();
    return static_cast<bool>(out);
  }
  void ShowWindow() override { calls.push_back("show"); }

  std::vector<std::string> calls;
  std::string image = "BM picture";
  bool refuseSave = false;

 private:
  // The blank goes before each number, so {6, 26} after "at" gives "at 6 26" with none trailing.
  void Record(std::string_view op, std::initializer_list<float> numbers) {
    std::string line(op);
    for (float v : numbers) {
      line.push_back(' ');
      line.append(FormatMessage(v));
    }
    calls.push_back(std::move(line));
  }

  float clientWidth_;
  float clientHeight_;
  float drawWidth_ = 0;
  float drawHeight_ = 0;
};

}  // namespace dravik::testing
