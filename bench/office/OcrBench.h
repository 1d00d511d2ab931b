#pragma once

#include <QString>

// Text recognition of ten dense pages (Chinese and English, as scanned at 187 dpi) against the
// tesseract command line with the same languages, engine and page segmentation, reading the same ten
// pictures in one run each, in turns. Prints both times (the best of a few turns), their ratio against
// `goal`, and how much of each page's text each one read right. False when the goal is missed or
// either side fails.
bool compareRecognition(const QString& folder, double goal);
