#pragma once

#include "CWindowImage.h"

#include <vector>

// The program's status lamps as a window shows them.
namespace LampPixels {

bool IsGreen(CWindowImage::Rgb pixel);
bool IsRed(CWindowImage::Rgb pixel);
bool IsLit(CWindowImage::Rgb pixel);
// The lamp without status: a neutral grey, darker than the window's own greys.
bool IsGrey(CWindowImage::Rgb pixel);
// Regions of a lamp's colour and a lamp's size, left to right. Lines and letters of the same
// colour are too thin to count.
std::vector<CWindowImage::Blob> Find(const CWindowImage& image, bool (*isLamp)(CWindowImage::Rgb));

// A pixel's brightness, as a greyscale picture keeps it (the weights of ITU-R BT.601, which
// most converters use).
double Luma(CWindowImage::Rgb pixel);
// The greyscale of a lamp's face, where its mark is: the pixels near its centre, row by row.
std::vector<double> GreyFace(const CWindowImage& image, int centreX, int centreY);
// How alike two faces of the same size look in greyscale, whatever their brightness and
// contrast: the correlation of their pixels, 1 for the same picture and near 0 for unrelated
// ones. A face with no more than a body's shading carries no mark: it is like another such
// face and like no face that has one.
double Likeness(const std::vector<double>& face, const std::vector<double>& other);

} // namespace LampPixels
