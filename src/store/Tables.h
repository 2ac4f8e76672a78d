#pragma once
// The table objects, one per table of the layout (store/Schema.h): the seven of the first
// version, and the IPv6 paths and visits added since. Each binds its columns, in table
// order, to one member of the column's type: std::string for text, int32_t for long and
// bool (0 false, nonzero true), double, DateTime for date. A new object has every member
// zero or empty.
//
// TrafficPath.AccBytes is int64_t: a busy host's path passes 2^31 bytes within a long
// run, and the store's integers are 64-bit, so the sum stays exact.

#include <cstdint>
#include <string>

#include "store/Recordset.h"

namespace ombrix {

class CRecordset_OptionOperation final : public CRecordset {
public:
    int32_t m_ID = 0;
    std::string m_IpRange_begin;
    std::string m_IpRange_end;
    int32_t m_Local_MaxDNStep = 0;
    int32_t m_Local_MaxUPStep = 0;
    int32_t m_Internet_MaxDNStep = 0;
    int32_t m_Internet_MaxUPStep = 0;
    int32_t m_bLocalMonitor = 0;
    int32_t m_Local_LimitedTime = 0;
    int32_t m_Local_LimitedTime_Unit = 0;
    int32_t m_Local_LimitedSpeed = 0;
    int32_t m_bInterPolicy = 0;
    int32_t m_Internet_LimitedTime = 0;
    int32_t m_Internet_LimitedTime_Unit = 0;
    int32_t m_Internet_LimitedSpeed = 0;
    int32_t m_bExterPolicy = 0;
    int32_t m_AdapterIdx = 0;
    int32_t m_AlramType = 0;
    int32_t m_DB_DeleteType = 0;
    int32_t m_DB_DeleteParam = 0;
    int32_t m_bDBDeletePolicy = 0;

    std::string GetDefaultSQL() const override { return "[Option_Operation]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

class CRecordset_OptionIPAlias final : public CRecordset {
public:
    int32_t m_ID = 0;
    int32_t m_IP = 0;  // host-order address as a signed number
    std::string m_Alias;
    std::string m_Comment;
    int32_t m_bUsing = 0;

    std::string GetDefaultSQL() const override { return "[Option_IPAlias]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

class CRecordset_TrafficStatistic final : public CRecordset {
public:
    int32_t m_ID = 0;
    std::string m_IP;
    double m_Local_CurDNSpeed = 0;
    double m_Local_CurUPSpeed = 0;
    double m_Internet_CurDNSpeed = 0;
    double m_Internet_CurUPSpeed = 0;
    int32_t m_UsingPercent = 0;
    double m_Local_AccDNBytes = 0;
    double m_Local_AccUPBytes = 0;
    double m_Internet_AccDNBytes = 0;
    double m_Internet_AccUPBytes = 0;
    double m_Local_AveDNBytes = 0;
    double m_Local_AveUPBytes = 0;
    double m_Internet_AveDNBytes = 0;
    double m_Internet_AveUPBytes = 0;
    double m_Local_MaxDNSpeed = 0;
    double m_Local_MaxUPSpeed = 0;
    double m_Internet_MaxDNSpeed = 0;
    double m_Internet_MaxUPSpeed = 0;
    double m_Internet_LimitDNSpeed = 0;
    double m_Internet_LimitUPSpeed = 0;
    DateTime m_BeginTime;
    DateTime m_StepTime;
    DateTime m_EndTime;
    int32_t m_Field0 = 0;
    int32_t m_Field1 = 0;
    int32_t m_Field3 = 0;
    int32_t m_Field4 = 0;
    int32_t m_Field5 = 0;

    std::string GetDefaultSQL() const override { return "[TrafficStatistic]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

// The columns that TrafficPath and TrafficPath6 share.
class TrafficPathColumns : public CRecordset {
public:
    int32_t m_ID = 0;
    std::string m_SourceIP;
    std::string m_DestinationIP;
    int64_t m_AccBytes = 0;
    DateTime m_BeginTime;

protected:
    void ExchangeShared(CFieldExchange& fx);
};

// The columns that VisitSite and VisitSite6 share.
class VisitSiteColumns : public CRecordset {
public:
    int32_t m_ID = 0;
    std::string m_SourceIP;
    std::string m_DestinationIP;
    std::string m_HostName;
    std::string m_SubAddress;
    int32_t m_AccCount = 0;
    DateTime m_VisitTime;
    DateTime m_BeginTime;

protected:
    void ExchangeShared(CFieldExchange& fx);
};

class CRecordset_TrafficPath final : public TrafficPathColumns {
public:
    std::string GetDefaultSQL() const override { return "[TrafficPath]"; }
    void DoFieldExchange(CFieldExchange& fx) override { ExchangeShared(fx); }
};

class CRecordset_VisitSite final : public VisitSiteColumns {
public:
    std::string GetDefaultSQL() const override { return "[VisitSite]"; }
    void DoFieldExchange(CFieldExchange& fx) override { ExchangeShared(fx); }
};

// The IPv6 side of TrafficPath and VisitSite, in tables of their own so that the seven
// tables keep their columns and their meaning (dotted IPv4 addresses) for older files and
// their readers. Same columns as their IPv4 counterparts, with the addresses in IPv6 text
// form, plus HostIP: the dotted address of the monitored host the traffic was counted for
// (the sender's host, else the receiver's; empty when neither end was a host). A file made
// by an older version gains both tables when it is opened.
class CRecordset_TrafficPath6 final : public TrafficPathColumns {
public:
    std::string m_HostIP;

    std::string GetDefaultSQL() const override { return "[TrafficPath6]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

class CRecordset_VisitSite6 final : public VisitSiteColumns {
public:
    std::string m_HostIP;

    std::string GetDefaultSQL() const override { return "[VisitSite6]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

class CRecordset_ViolationLog final : public CRecordset {
public:
    int32_t m_ID = 0;
    std::string m_IP;
    int32_t m_Type = 0;   // 1 internet policy, 2 local policy
    int32_t m_Speed = 0;  // KByte/s
    int32_t m_Time = 0;   // seconds
    DateTime m_BeginTime;
    DateTime m_AlramTime;

    std::string GetDefaultSQL() const override { return "[ViolationLog]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

// The last step of each run whose rows of one table (TableName: TrafficStatistic,
// TrafficPath, TrafficPath6, VisitSite, VisitSite6 or ViolationLog) were committed: the
// step's time (StepTime: a statistics step's own moment, not the hour; a visit batch's
// last visit time; a violation batch's last alarm time) is written in the transaction of the step's rows, so a writer whose commit lost
// its answer can ask whether the rows are stored (CRecordset::StepCommitted). One row per
// run and table. A store of an older version gains the table when it is opened.
class CRecordset_StepCommit final : public CRecordset {
public:
    static constexpr const char* kTable = "StepCommit";

    int32_t m_ID = 0;
    DateTime m_BeginTime;
    DateTime m_StepTime;
    std::string m_TableName;

    std::string GetDefaultSQL() const override { return "[StepCommit]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

class CRecordset_PortStatistic final : public CRecordset {
public:
    int32_t m_ID = 0;
    int32_t m_Web_AccDNBytes = 0, m_Web_AccUPBytes = 0;
    int32_t m_Ftp_AccDNBytes = 0, m_Ftp_AccUPBytes = 0;
    int32_t m_Telnet_AccDNBytes = 0, m_Telnet_AccUPBytes = 0;
    int32_t m_Mail_AccDNBytes = 0, m_Mail_AccUPBytes = 0;
    int32_t m_News_AccDNBytes = 0, m_News_AccUPBytes = 0;
    int32_t m_Fileshare_AccDNBytes = 0, m_Fileshare_AccUPBytes = 0;
    int32_t m_UDP_AccDNBytes = 0, m_UDP_AccUPBytes = 0;
    int32_t m_CdTower_AccDNBytes = 0, m_CdTower_AccUPBytes = 0;
    int32_t m_BuTower_AccDNBytes = 0, m_BuTower_AccUPBytes = 0;
    int32_t m_Other_AccDNBytes = 0, m_Other_AccUPBytes = 0;

    std::string GetDefaultSQL() const override { return "[PortStatistic]"; }
    void DoFieldExchange(CFieldExchange& fx) override;
};

}  // namespace ombrix
