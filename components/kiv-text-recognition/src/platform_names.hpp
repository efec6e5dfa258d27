#pragma once
// The platform's words that recognition speaks in: the image it reads, the
// observations it answers, its errors.

#include "kiv/platform/error.hpp"
#include "kiv/platform/text_recognition.hpp"

namespace kiv::text_recognition {

using kiv::platform::Error;
using kiv::platform::ErrorKind;
using kiv::platform::fail;
using kiv::platform::NormalizedBox;
using kiv::platform::Result;
using kiv::platform::RgbaImage;
using kiv::platform::Status;
using kiv::platform::TextCandidate;
using kiv::platform::TextObservation;
using kiv::platform::TextRecognition;
using kiv::platform::TextRecognitionOptions;

}  // namespace kiv::text_recognition
