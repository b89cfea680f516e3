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

} // namespace LampPixels
