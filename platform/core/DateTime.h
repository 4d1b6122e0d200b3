// The framework's date-time value (days since 30 December 1899 as a double)
// and its conversions from and to DOS date/times, which are local time.
#pragma once

#include <cstdint>

using TDateTime = double;

// Raises EConvertError for a date or time that does not exist
// ("Invalid argument to date encode" / "... time encode").
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);

// DOS date/time (date high word, time low word) to a date-time; raises
// EConvertError when it is no calendar date (31 April, month 0 ...).
TDateTime FileDateToDateTime(int32_t dosDateTime);
bool TryFileDateToDateTime(int32_t dosDateTime, TDateTime& out);
int32_t DateTimeToFileDate(TDateTime value);

// The fields of a DOS date/time (seconds in steps of two) and back; packing
// takes the fields as they are, without a range check.
void SplitDosDateTime(int32_t dos, int& year, int& month, int& day, int& hour, int& minute, int& second);
int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// Unix time (seconds) <-> DOS date/time in local time.
int32_t UnixToDosDateTime(int64_t unixSeconds);
int64_t DosDateTimeToUnix(int32_t dosDateTime);
