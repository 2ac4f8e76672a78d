#pragma once
// Rows that the monitor windows read, written through the table objects into the database
// file of the working folder: aliases and violations.

#include <cstdint>
#include <string>

#include "common/DateTime.h"
#include "store/Options.h"
#include "store/Tables.h"

namespace ombrix::testing {

inline void AddAlias(const std::string& ip, const std::string& alias) {
    CRecordset_OptionIPAlias rs;
    rs.Open();
    rs.AddNew();
    rs.m_IP = *AliasNumber(ip);
    rs.m_Alias = alias;
    rs.Update();
}

inline void AddViolation(const std::string& ip, int type, int speed, int seconds, DateTime begin,
                         DateTime alarm) {
    CRecordset_ViolationLog rs;
    rs.Open();
    rs.AddNew();
    rs.m_IP = ip;
    rs.m_Type = type;
    rs.m_Speed = speed;
    rs.m_Time = seconds;
    rs.m_BeginTime = begin;
    rs.m_AlramTime = alarm;
    rs.Update();
}

}  // namespace ombrix::testing
