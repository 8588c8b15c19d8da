// The camera report: the view's position and focal point on standard output.
#ifndef PAGEHIT_APP_CAMERA_REPORT_H
#define PAGEHIT_APP_CAMERA_REPORT_H

class vtkCamera;

// The renderer's camera, taken once at start-up and read by each report.
extern vtkCamera* ActiveCamera;

// Writes the two report lines for ActiveCamera and flushes each one. The
// client pointer is the one given at registration and is not used.
void ReportCamera(void* clientData);

#endif
