/*
 * Copies the position and then the focal point of ActiveCamera into one reused array, so that
 * pointer must be set before the first report.
 */
#include "app/camera_report.h"

#include <vtkCamera.h>

#include <iostream>

vtkCamera* ActiveCamera = nullptr;

namespace {

void WriteLine(const char* label, const double point[3])
{
  std::cout << label << point[0] << ' ' << point[1] << ' ' << point[2] << std::endl;
}

} // namespace

void ReportCamera(void* /*clientData*/)
{
  double point[3];
  ActiveCamera->GetPosition(point);
  WriteLine("Camera Position: ", point);
  ActiveCamera->GetFocalPoint(point);
  WriteLine("Camera Focal Point: ", point);
}
