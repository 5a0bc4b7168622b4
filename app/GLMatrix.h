// GLMatrix.h - zq matrices and poses loaded into OpenGL's current matrix
// (row-major zq::Mat made 4x4 and transposed for OpenGL).
#pragma once

#include "zq/Mat.h"
#include "zq/Pose.h"

// Replaces the current matrix by m.
void loadGLMatrix(const zq::Mat& m);
// Multiplies the current matrix by m on the right.
void multGLMatrix(const zq::Mat& m);
// Replaces the current matrix by the pose's 4x4 matrix.
void loadPoseMatrix(const zq::Pose& p);
