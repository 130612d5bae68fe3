#include "draw/cv_coverage.h"

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ov {

namespace {

bool Valid(const CoverageImage& image) {
  return image.data && image.width > 0 && image.height > 0 && image.rowBytes >= image.width;
}

cv::Mat Wrap(const CoverageImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC1, image.data, static_cast<size_t>(image.rowBytes));
}

std::vector<cv::Point> Points(const IntPoint* points, int32_t count) {
  std::vector<cv::Point> out(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = cv::Point(points[i].x, points[i].y);
  return out;
}

bool ThicknessAllowed(int32_t thickness) { return thickness >= 1 && thickness <= kMaxCoverageThickness; }

}  // namespace

bool CoverageFillPolygon(const CoverageImage& image, const IntPoint* points, int32_t count, bool antiAlias) {
  if (!Valid(image) || count < 1) return false;
  try {
    cv::Mat mat = Wrap(image);
    const std::vector<std::vector<cv::Point>> polygons{Points(points, count)};
    cv::fillPoly(mat, polygons, cv::Scalar(255), antiAlias ? cv::LINE_AA : cv::LINE_8);
    return true;
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CoverageOutline(const CoverageImage& image, const IntPoint* points, int32_t count, int32_t thickness,
                     bool antiAlias) {
  if (!Valid(image) || count < 1 || !ThicknessAllowed(thickness)) return false;
  try {
    cv::Mat mat = Wrap(image);
    const std::vector<std::vector<cv::Point>> polygons{Points(points, count)};
    cv::polylines(mat, polygons, true, cv::Scalar(255), thickness, antiAlias ? cv::LINE_AA : cv::LINE_8);
    return true;
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CoverageLine(const CoverageImage& image, IntPoint from, IntPoint to, int32_t thickness, bool antiAlias) {
  if (!Valid(image) || !ThicknessAllowed(thickness)) return false;
  try {
    cv::Mat mat = Wrap(image);
    cv::line(mat, cv::Point(from.x, from.y), cv::Point(to.x, to.y), cv::Scalar(255), thickness,
             antiAlias ? cv::LINE_AA : cv::LINE_8);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace ov
