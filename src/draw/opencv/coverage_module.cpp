// The shape code's OpenCV calls, built as a module of their own that the
// player loads the first time a shape needs it: OpenCV and the libraries it
// pulls in cost a start-up tens of milliseconds, which applets that never
// draw a polygon should not pay. The callers have checked sizes and
// thicknesses; OpenCV's exceptions end here.
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "draw/cv_coverage.h"

namespace {

using ov::CoverageImage;
using ov::IntPoint;

cv::Mat Wrap(const CoverageImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC1, image.data, static_cast<size_t>(image.rowBytes));
}

std::vector<std::vector<cv::Point>> Polygon(const IntPoint* points, int32_t count) {
  std::vector<cv::Point> out(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = cv::Point(points[i].x, points[i].y);
  return {std::move(out)};
}

int LineType(int32_t antiAlias) { return antiAlias ? cv::LINE_AA : cv::LINE_8; }

template <typename Draw>
int32_t Guarded(Draw draw) {
  try {
    draw();
    return 1;
  } catch (const cv::Exception&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t OrvellaCoverageFillPolygon(const CoverageImage* image,
                                                                         const IntPoint* points, int32_t count,
                                                                         int32_t antiAlias) {
  return Guarded([&] {
    cv::Mat mat = Wrap(*image);
    cv::fillPoly(mat, Polygon(points, count), cv::Scalar(255), LineType(antiAlias));
  });
}

__attribute__((visibility("default"))) int32_t OrvellaCoverageOutline(const CoverageImage* image,
                                                                     const IntPoint* points, int32_t count,
                                                                     int32_t thickness, int32_t antiAlias) {
  return Guarded([&] {
    cv::Mat mat = Wrap(*image);
    cv::polylines(mat, Polygon(points, count), true, cv::Scalar(255), thickness, LineType(antiAlias));
  });
}

__attribute__((visibility("default"))) int32_t OrvellaCoverageLine(const CoverageImage* image, const IntPoint* from,
                                                                  const IntPoint* to, int32_t thickness,
                                                                  int32_t antiAlias, int32_t fractionBits) {
  return Guarded([&] {
    cv::Mat mat = Wrap(*image);
    cv::line(mat, cv::Point(from->x, from->y), cv::Point(to->x, to->y), cv::Scalar(255), thickness,
             LineType(antiAlias), fractionBits);
  });
}

}  // extern "C"
