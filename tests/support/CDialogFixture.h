#pragma once

#include "CEngineFixture.h"
#include "CMessageBoxAnswerer.h"

// The engine's surroundings for a window, whose boxes are answered as they appear.
class CDialogFixture : public CEngineFixture {
protected:
    CMessageBoxAnswerer m_boxes;
};
