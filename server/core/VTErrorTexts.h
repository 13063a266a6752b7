#pragma once

#include <cstdint>

#include "platform/text/UString.h"

// Error codes of the thread, queue, buffer and transport library. They are what the
// library's last error and a stream's own last error hold.
enum VTErrorCode : std::uint16_t {
    kVTErrorSuccess = 0,
    kVTErrorUnknownType = 1000,
    kVTErrorWriteTooFar = 1001,
    kVTErrorReadTooFar = 1002,
    kVTErrorInvalidSource = 1003,
    kVTErrorInvalidDestination = 1004,
    kVTErrorCannotOpenFile = 1007,
    kVTErrorSeekTooFar = 1008,
    kVTErrorMemoryLeak = 1014,
    kVTErrorUnableToConnect = 1018,
    kVTErrorInvalidParams = 1019,
    kVTErrorSocketInvalid = 1020,
    kVTErrorSocketBind = 1021,
    kVTErrorSocketListen = 1022,
    kVTErrorThreadFailed = 1023,
    kVTErrorBufferOverflow = 1024,
    kVTErrorFileRead = 1025,
    kVTErrorFileWrite = 1026,
    kVTErrorFileChecksum = 1027,
    kVTErrorFileAlreadyOpened = 1028,
    kVTErrorNoFilesystem = 1029,
    kVTErrorFileExists = 1030,
    kVTErrorFileDoesNotExist = 1031,
    kVTErrorFileLocked = 1032,
    kVTErrorBadFileMode = 1033,
    kVTErrorFileNotOpen = 1034,
    kVTErrorNoMedia = 1035,
    kVTErrorCannotOverwrite = 1036,
    kVTErrorAccessDenied = 1037,
    kVTErrorDataTruncated = 1038,
    kVTErrorDanglingHandles = 1039,
    kVTErrorCompressFail = 1040,
    kVTErrorDecompressFail = 1041,
    kVTErrorConfigurationDefaulted = 1042,
    kVTErrorCorruptConfiguration = 1043,
    kVTErrorTransferFailure = 1044,
    kVTErrorTransferTimeout = 1045,
    kVTErrorTransferSave = 1046,
    kVTErrorTransferSequence = 1047,
    kVTErrorArchiveNotValid = 1048,
    kVTErrorMultiThreadQueue = 1049,
    kVTErrorHttpArgument = 1052,
    kVTErrorCriticalSaveSpace = 1053,
};

// The text of a library error code. The code is read as a signed 16-bit number, so
// an unknown code shows as "Unknown Error: " and that number.
platform::UString VTErrorText(int code);
