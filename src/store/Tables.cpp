/*
 * Binds each table object's members to its columns through CFieldExchange, by column name and
 * value type, in table order. The path and visit tables share a column list, bound by
 * ExchangeShared, that TrafficPath, VisitSite and their IPv6 tables all call first; the IPv6
 * tables then add HostIP after it. Members and binding calls must agree in type: Long and Bool
 * bind int32_t, Long64 binds int64_t, Double binds double, Text binds std::string and Date binds
 * DateTime.
 */
#include "store/Tables.h"

namespace ombrix {

// The flags (bLocalMonitor, bInterPolicy, bExterPolicy, bDBDeletePolicy) go through Bool into
// int32_t members, so any nonzero value reads as set.
void CRecordset_OptionOperation::DoFieldExchange(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Text("IpRange_begin", m_IpRange_begin);
    fx.Text("IpRange_end", m_IpRange_end);
    fx.Long("Local_MaxDNStep", m_Local_MaxDNStep);
    fx.Long("Local_MaxUPStep", m_Local_MaxUPStep);
    fx.Long("Internet_MaxDNStep", m_Internet_MaxDNStep);
    fx.Long("Internet_MaxUPStep", m_Internet_MaxUPStep);
    fx.Bool("bLocalMonitor", m_bLocalMonitor);
    fx.Long("Local_LimitedTime", m_Local_LimitedTime);
    fx.Long("Local_LimitedTime_Unit", m_Local_LimitedTime_Unit);
    fx.Long("Local_LimitedSpeed", m_Local_LimitedSpeed);
    fx.Bool("bInterPolicy", m_bInterPolicy);
    fx.Long("Internet_LimitedTime", m_Internet_LimitedTime);
    fx.Long("Internet_LimitedTime_Unit", m_Internet_LimitedTime_Unit);
    fx.Long("Internet_LimitedSpeed", m_Internet_LimitedSpeed);
    fx.Bool("bExterPolicy", m_bExterPolicy);
    fx.Long("AdapterIdx", m_AdapterIdx);
    fx.Long("AlramType", m_AlramType);
    fx.Long("DB_DeleteType", m_DB_DeleteType);
    fx.Long("DB_DeleteParam", m_DB_DeleteParam);
    fx.Bool("bDBDeletePolicy", m_bDBDeletePolicy);
}

// This table keeps IP as a number bound with Long, while every other table here binds its
// addresses as Text.
void CRecordset_OptionIPAlias::DoFieldExchange(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Long("IP", m_IP);
    fx.Text("Alias", m_Alias);
    fx.Text("Comment", m_Comment);
    fx.Bool("bUsing", m_bUsing);
}

// Speeds and byte totals are doubles here, unlike the integer counts of the other tables; the
// numbered columns bound are Field0, Field1 and Field3 to Field5, with no Field2.
void CRecordset_TrafficStatistic::DoFieldExchange(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Text("IP", m_IP);
    fx.Double("Local_CurDNSpeed", m_Local_CurDNSpeed);
    fx.Double("Local_CurUPSpeed", m_Local_CurUPSpeed);
    fx.Double("Internet_CurDNSpeed", m_Internet_CurDNSpeed);
    fx.Double("Internet_CurUPSpeed", m_Internet_CurUPSpeed);
    // UsingPercent and the FieldN columns are the only ones in this file that take kLeftEmpty.
    fx.Long("UsingPercent", m_UsingPercent, CFieldExchange::kLeftEmpty);
    fx.Double("Local_AccDNBytes", m_Local_AccDNBytes);
    fx.Double("Local_AccUPBytes", m_Local_AccUPBytes);
    fx.Double("Internet_AccDNBytes", m_Internet_AccDNBytes);
    fx.Double("Internet_AccUPBytes", m_Internet_AccUPBytes);
    fx.Double("Local_AveDNBytes", m_Local_AveDNBytes);
    fx.Double("Local_AveUPBytes", m_Local_AveUPBytes);
    fx.Double("Internet_AveDNBytes", m_Internet_AveDNBytes);
    fx.Double("Internet_AveUPBytes", m_Internet_AveUPBytes);
    fx.Double("Local_MaxDNSpeed", m_Local_MaxDNSpeed);
    fx.Double("Local_MaxUPSpeed", m_Local_MaxUPSpeed);
    fx.Double("Internet_MaxDNSpeed", m_Internet_MaxDNSpeed);
    fx.Double("Internet_MaxUPSpeed", m_Internet_MaxUPSpeed);
    fx.Double("Internet_LimitDNSpeed", m_Internet_LimitDNSpeed);
    fx.Double("Internet_LimitUPSpeed", m_Internet_LimitUPSpeed);
    fx.Date("BeginTime", m_BeginTime);
    fx.Date("StepTime", m_StepTime);
    fx.Date("EndTime", m_EndTime);
    fx.Long("Field0", m_Field0, CFieldExchange::kLeftEmpty);
    fx.Long("Field1", m_Field1, CFieldExchange::kLeftEmpty);
    fx.Long("Field3", m_Field3, CFieldExchange::kLeftEmpty);
    fx.Long("Field4", m_Field4, CFieldExchange::kLeftEmpty);
    fx.Long("Field5", m_Field5, CFieldExchange::kLeftEmpty);
}

// Binds the five columns that TrafficPath and TrafficPath6 share, in that order, so both tables
// start with the same layout.
void TrafficPathColumns::ExchangeShared(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Text("SourceIP", m_SourceIP);
    fx.Text("DestinationIP", m_DestinationIP);
    // The only 64-bit binding in this file; it must stay Long64 to match the int64_t member.
    fx.Long64("AccBytes", m_AccBytes);
    fx.Date("BeginTime", m_BeginTime);
}

// Binds the eight columns that VisitSite and VisitSite6 share, in the order both tables hold them.
void VisitSiteColumns::ExchangeShared(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Text("SourceIP", m_SourceIP);
    fx.Text("DestinationIP", m_DestinationIP);
    fx.Text("HostName", m_HostName);
    fx.Text("SubAddress", m_SubAddress);
    fx.Long("AccCount", m_AccCount);
    fx.Date("VisitTime", m_VisitTime);
    fx.Date("BeginTime", m_BeginTime);
}

// The shared columns come first and HostIP last, matching the order of TrafficPath6's columns.
void CRecordset_TrafficPath6::DoFieldExchange(CFieldExchange& fx) {
    ExchangeShared(fx);
    fx.Text("HostIP", m_HostIP);
}

void CRecordset_VisitSite6::DoFieldExchange(CFieldExchange& fx) {
    ExchangeShared(fx);
    fx.Text("HostIP", m_HostIP);
}

// One row per run and table: BeginTime names the run and TableName the table whose step time is
// recorded.
void CRecordset_StepCommit::DoFieldExchange(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Date("BeginTime", m_BeginTime);
    fx.Date("StepTime", m_StepTime);
    fx.Text("TableName", m_TableName);
}

// Column names are passed as the table spells them, AlramTime included, so these strings must not
// be corrected.
void CRecordset_ViolationLog::DoFieldExchange(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Text("IP", m_IP);
    fx.Long("Type", m_Type);
    fx.Long("Speed", m_Speed);
    fx.Long("Time", m_Time);
    fx.Date("BeginTime", m_BeginTime);
    fx.Date("AlramTime", m_AlramTime);
}

// Each port count is an int32_t bound with Long, so it holds at most 2147483647, unlike the 64-bit
// AccBytes of the paths.
void CRecordset_PortStatistic::DoFieldExchange(CFieldExchange& fx) {
    fx.Long("ID", m_ID);
    fx.Long("Web_AccDNBytes", m_Web_AccDNBytes);
    fx.Long("Web_AccUPBytes", m_Web_AccUPBytes);
    fx.Long("Ftp_AccDNBytes", m_Ftp_AccDNBytes);
    fx.Long("Ftp_AccUPBytes", m_Ftp_AccUPBytes);
    fx.Long("Telnet_AccDNBytes", m_Telnet_AccDNBytes);
    fx.Long("Telnet_AccUPBytes", m_Telnet_AccUPBytes);
    fx.Long("Mail_AccDNBytes", m_Mail_AccDNBytes);
    fx.Long("Mail_AccUPBytes", m_Mail_AccUPBytes);
    fx.Long("News_AccDNBytes", m_News_AccDNBytes);
    fx.Long("News_AccUPBytes", m_News_AccUPBytes);
    fx.Long("Fileshare_AccDNBytes", m_Fileshare_AccDNBytes);
    fx.Long("Fileshare_AccUPBytes", m_Fileshare_AccUPBytes);
    fx.Long("UDP_AccDNBytes", m_UDP_AccDNBytes);
    fx.Long("UDP_AccUPBytes", m_UDP_AccUPBytes);
    fx.Long("CdTower_AccDNBytes", m_CdTower_AccDNBytes);
    fx.Long("CdTower_AccUPBytes", m_CdTower_AccUPBytes);
    fx.Long("BuTower_AccDNBytes", m_BuTower_AccDNBytes);
    fx.Long("BuTower_AccUPBytes", m_BuTower_AccUPBytes);
    fx.Long("Other_AccDNBytes", m_Other_AccDNBytes);
    fx.Long("Other_AccUPBytes", m_Other_AccUPBytes);
}

}  // namespace ombrix
