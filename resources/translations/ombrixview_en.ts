<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ko_KR">
<context>
    <name>CMonitorDlg</name>
    <message>
        <source>Velmora Ombrix Viewer 1.02</source>
        <translation>Velmora Ombrix Viewer 1.02</translation>
    </message>
</context>
<context>
    <name>CViewerApp</name>
    <message>
        <source>%1 폴더가 이 사용자만 쓸 수 있는 폴더가 아니므로 프로그램을 시작하지 않습니다. 폴더의 권한을 0700으로 하여 주십시요.</source>
        <translation>The folder %1 is not private to this user, so the program does not start. Please set the folder's mode to 0700.</translation>
    </message>
</context>
<context>
    <name>DesktopMessages</name>
    <message>
        <source>저장소에 연결할 수 없어 기다리던 통계 단계 %1개, 방문 기록 %2개, 위반 기록 %3개가 실행이 끝나며 저장되지 못했습니다: %4</source>
        <translation>The store could not be reached: %1 statistics steps, %2 visit rows and %3 violation rows that waited for it were not stored when the run ended: %4</translation>
    </message>
    <message>
        <source>통계 스냅숏을 저장하지 못했습니다. 이번 실행의 오늘과 이번 달 항목별 합계가 보존되지 않습니다.
(%1)</source>
        <translation>The statistics snapshot could not be saved: this run's totals of today and this month by category are not kept.
(%1)</translation>
    </message>
    <message>
        <source>권한이 없습니다</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>읽기 전용 파일 시스템입니다</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>디스크가 가득 찼습니다</source>
        <translation>disk full</translation>
    </message>
    <message>
        <source>프로세스 %1</source>
        <translation>process %1</translation>
    </message>
    <message>
        <source>%2 컴퓨터의 프로세스 %1</source>
        <translation>process %1 on %2</translation>
    </message>
    <message>
        <source>데이터베이스 %1</source>
        <translation>the database %1</translation>
    </message>
    <message>
        <source>%1 폴더의 데이터베이스</source>
        <translation>the database in %1</translation>
    </message>
    <message>
        <source>다른 Ombrix Viewer(%1)가 이미 %2을(를) 사용하고 있습니다. 한 데이터베이스에는 하나의 프로그램만 실행할 수 있습니다.</source>
        <translation>Another Ombrix Viewer (%1) is already using %2. Only one program may run on a database.</translation>
    </message>
    <message>
        <source>다른 프로그램이 이미 %1을(를) 사용하고 있습니다. 한 데이터베이스에는 하나의 프로그램만 실행할 수 있습니다.</source>
        <translation>Another program is already using %1. Only one program may run on a database.</translation>
    </message>
    <message>
        <source>%1 폴더의 데이터베이스를 잠글 수 없습니다: %2</source>
        <translation>The database in %1 cannot be locked: %2</translation>
    </message>
    <message>
        <source>%1 폴더의 데이터베이스 %2을(를) 쓰기 위해 열 수 없습니다: %3</source>
        <translation>The database %2 in %1 cannot be opened for writing: %3</translation>
    </message>
    <message>
        <source>%1 폴더에 데이터베이스를 만들 수 없습니다: %2</source>
        <translation>The database cannot be created in %1: %2</translation>
    </message>
    <message>
        <source>데이터베이스 파일 %1을(를) 열 수 없습니다: %2</source>
        <translation>The database file %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>데이터베이스 파일 %1이(가) 읽기 전용입니다. 프로그램은 이 파일에 기록해야 합니다.</source>
        <translation>The database file %1 is read-only; the program needs to write to it.</translation>
    </message>
    <message>
        <source>디스크가 가득 차서 데이터베이스 %1에 기록할 수 없습니다. 이번 작업의 자료는 저장되지 않았습니다.</source>
        <translation>The disk is full: nothing can be written to the database %1. This step's data was not stored.</translation>
    </message>
    <message>
        <source>데이터베이스 %1에 기록할 권한이 없습니다. 이번 작업의 자료는 저장되지 않았습니다.</source>
        <translation>There is no permission to write to the database %1. This step's data was not stored.</translation>
    </message>
    <message>
        <source>데이터베이스 %1에 기록할 수 없습니다: %2. 이번 작업의 자료는 저장되지 않았습니다.</source>
        <translation>The database %1 cannot be written: %2. This step's data was not stored.</translation>
    </message>
    <message>
        <source>데이터베이스 %1을(를) 읽을 수 없습니다: %2</source>
        <translation>The database %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>데이터베이스 %1을(를) 읽을 세션 %2개가 모두 사용 중입니다. 읽고 있는 목록이나 내보내기가 끝난 뒤 다시 시도하여 주십시요.</source>
        <translation>All %2 sessions that read the database %1 are in use. Try again when a list or export that reads has finished.</translation>
    </message>
    <message>
        <source>유효한 값이 아닙니다. (저장된 감시 범위: 시작 '%1', 끝 '%2') "모니터링 운영 정보 설정"에서 범위를 다시 입력하거나 --range로 지정하여 주십시요.</source>
        <translation>The value is not valid. (stored monitored range: begin '%1', end '%2') Enter the range again in "Basic Monitoring Information" or give it with --range.</translation>
    </message>
    <message>
        <source>캡처 파일 %1을(를) 읽을 수 없습니다.</source>
        <translation>The capture file %1 cannot be read.</translation>
    </message>
    <message>
        <source>캡처 파일 %1을(를) 재생할 수 없습니다.</source>
        <translation>The capture file %1 cannot be replayed.</translation>
    </message>
    <message>
        <source>캡처 파일 %1이(가) 손상되어 끝까지 읽을 수 없습니다: %2. 그 앞의 프레임은 집계되었습니다.</source>
        <translation>The capture file %1 is damaged and cannot be read to its end: %2. The frames before the damage were counted.</translation>
    </message>
    <message>
        <source>캡처 라이브러리가 네트워크 인터페이스에서 캡처할 수 없습니다.</source>
        <translation>The capture library cannot capture on the network interface.</translation>
    </message>
    <message>
        <source>ICMP 검사에는 root 또는 CAP_NET_RAW 권한(raw 소켓), 또는 net.ipv4.ping_group_range가 허용하는 그룹(ICMP 데이터그램 소켓)이 필요합니다.</source>
        <translation>ICMP probes need root or CAP_NET_RAW (a raw socket), or a group that net.ipv4.ping_group_range admits (an ICMP datagram socket).</translation>
    </message>
    <message>
        <source>캡처 도우미가 거부했습니다: 사용자 %1은(는) 캡처할 수 있는 '%2' 그룹의 구성원이 아닙니다. 관리자가 다음 명령으로 추가할 수 있습니다: adduser %1 %2</source>
        <translation>The capture helper refuses: user %1 is not a member of the group '%2', which may capture. An administrator adds them with: adduser %1 %2</translation>
    </message>
    <message>
        <source>감시할 IP 범위를 알 수 없습니다. --range 시작-끝으로 지정하여 주십시요.</source>
        <translation>No monitored IP range is known: give one with --range BEGIN-END.</translation>
    </message>
    <message>
        <source>이번 실행의 %1개 단계가 자료를 저장하지 못했습니다. 데이터베이스에는 실행의 일부만 있습니다.</source>
        <translation>%1 steps of this run could not store their data; the database holds only part of the run.</translation>
    </message>
    <message>
        <source>데이터베이스 폴더 %1에 쓸 수 없습니다: %2 (데이터베이스 %3의 기록 파일을 그 옆에 두어야 합니다)</source>
        <translation>The database folder %1 cannot be written: %2 (the database %3 needs to keep its journal beside it)</translation>
    </message>
    <message>
        <source>"%1"에서 캡처하려면 %2 권한이 필요하지만 이 프로세스에는 없습니다. root로 실행하거나, 다음 명령으로 프로그램에 권한을 한 번 부여하여 주십시요: sudo setcap %3 %4</source>
        <translation>Capturing on "%1" needs the %2 capabilities, which this process does not have. Run it as root, or give the program the capabilities once: sudo setcap %3 %4</translation>
    </message>
    <message>
        <source>와 </source>
        <translation> and </translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>캡처 어댑터 %1을(를) 찾을 수 없습니다.</source>
        <translation>The capture adapter %1 cannot be found.</translation>
    </message>
    <message>
        <source>놓친 프레임: %1개 (집계에 빠짐)</source>
        <translation>Lost frames: %1 (not counted)</translation>
    </message>
    <message>
        <source>의심 프레임: %1개 (실제보다 긴 길이를 주장함; 실제 전송 길이로 집계)</source>
        <translation>Suspect frames: %1 (claimed more bytes than they carried; counted at their length on the wire)</translation>
    </message>
</context>
<context>
    <name>QtMessageBox</name>
    <message>
        <source>확인</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>예</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>아니요</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>[ 현재 모니터링된 트래픽(Traffic)이 아무것도 없습니다. ]</source>
        <comment>1</comment>
        <translation>[ No traffic has been monitored yet. ]</translation>
    </message>
    <message>
        <source>IP</source>
        <comment>2</comment>
        <translation>IP</translation>
    </message>
    <message>
        <source>별칭</source>
        <comment>3</comment>
        <translation>Alias</translation>
    </message>
    <message>
        <source>지속 트래픽</source>
        <comment>4</comment>
        <translation>Sustained Traffic</translation>
    </message>
    <message>
        <source>지속 시간</source>
        <comment>5</comment>
        <translation>Duration</translation>
    </message>
    <message>
        <source>트래픽 종류</source>
        <comment>6</comment>
        <translation>Traffic Type</translation>
    </message>
    <message>
        <source>위반 시간</source>
        <comment>7</comment>
        <translation>Violation Time</translation>
    </message>
    <message>
        <source>방문 사이트 로그 데이터 로딩중...</source>
        <comment>8</comment>
        <translation>Loading the visited sites log...</translation>
    </message>
    <message>
        <source>월</source>
        <comment>10</comment>
        <translation>month(s)</translation>
    </message>
    <message>
        <source>방문 시간</source>
        <comment>12</comment>
        <translation>Visit Time</translation>
    </message>
    <message>
        <source>시작 IP</source>
        <comment>13</comment>
        <translation>Source IP</translation>
    </message>
    <message>
        <source>대상 IP</source>
        <comment>14</comment>
        <translation>Destination IP</translation>
    </message>
    <message>
        <source>사이트 주소</source>
        <comment>15</comment>
        <translation>Site Address</translation>
    </message>
    <message>
        <source>방문 횟수</source>
        <comment>16</comment>
        <translation>Visits</translation>
    </message>
    <message>
        <source>유효한 네트워크 어뎁터를 찾을 수 없습니다.</source>
        <comment>18</comment>
        <translation>No usable network adapter was found.</translation>
    </message>
    <message>
        <source>설정된 어뎁터를 open()할 수 없습니다.</source>
        <comment>19</comment>
        <translation>The configured adapter cannot be opened.</translation>
    </message>
    <message>
        <source>할당된 커널 버퍼의 메모리가 충분하지 않습니다.</source>
        <comment>20</comment>
        <translation>There is not enough memory for the kernel buffer.</translation>
    </message>
    <message>
        <source>실패</source>
        <comment>22</comment>
        <translation>Failed</translation>
    </message>
    <message>
        <source>시</source>
        <comment>23</comment>
        <translation>Hours</translation>
    </message>
    <message>
        <source>분</source>
        <comment>24</comment>
        <translation>Minutes</translation>
    </message>
    <message>
        <source>초</source>
        <comment>25</comment>
        <translation>Seconds</translation>
    </message>
    <message>
        <source>오류</source>
        <comment>26</comment>
        <translation>Error</translation>
    </message>
    <message>
        <source>경고</source>
        <comment>28</comment>
        <translation>Warning</translation>
    </message>
    <message>
        <source>정보</source>
        <comment>31</comment>
        <translation>Information</translation>
    </message>
    <message>
        <source>질문</source>
        <comment>32</comment>
        <translation>Question</translation>
    </message>
    <message>
        <source>모니터링 정지</source>
        <comment>33</comment>
        <translation>Stop Monitoring</translation>
    </message>
    <message>
        <source>모니터링 시작</source>
        <comment>34</comment>
        <translation>Start Monitoring</translation>
    </message>
    <message>
        <source>[ 트래픽 데이터 로딩중... ]</source>
        <comment>40</comment>
        <translation>[ Loading traffic data... ]</translation>
    </message>
    <message>
        <source>누적 패킷 크기</source>
        <comment>43</comment>
        <translation>Total Bytes</translation>
    </message>
    <message>
        <source>주</source>
        <comment>45</comment>
        <translation>week(s)</translation>
    </message>
    <message>
        <source>데이터베이스(DB)의 모든 로그 데이터를 초기화 하시겠습니까?</source>
        <comment>48</comment>
        <translation>Clear all log data in the database (DB)?</translation>
    </message>
    <message>
        <source>기본 정보를 설정하지 않았으므로 Default값을 적용합니다.</source>
        <comment>49</comment>
        <translation>The basic information was not set, so the default values are applied.</translation>
    </message>
    <message>
        <source>로컬 다운로드 트래픽(Kb)</source>
        <comment>51</comment>
        <translation>Local Download Traffic (Kb)</translation>
    </message>
    <message>
        <source>로컬 업로드 트래픽(Kb)</source>
        <comment>52</comment>
        <translation>Local Upload Traffic (Kb)</translation>
    </message>
    <message>
        <source>인터넷 다운로드 트래픽(Kb)</source>
        <comment>53</comment>
        <translation>Internet Download Traffic (Kb)</translation>
    </message>
    <message>
        <source>인터넷 업로드 트래픽(Kb)</source>
        <comment>54</comment>
        <translation>Internet Upload Traffic (Kb)</translation>
    </message>
    <message>
        <source>로컬 다운로드 사용량(Tf/CMBW)</source>
        <comment>55</comment>
        <translation>Local Download Usage (Tf/CMBW)</translation>
    </message>
    <message>
        <source>로컬 업로드 사용량(Tf/CMBW)</source>
        <comment>56</comment>
        <translation>Local Upload Usage (Tf/CMBW)</translation>
    </message>
    <message>
        <source>인터넷 다운로드 사용량(Tf/CMBW)</source>
        <comment>57</comment>
        <translation>Internet Download Usage (Tf/CMBW)</translation>
    </message>
    <message>
        <source>인터넷 업로드 사용량(Tf/CMBW)</source>
        <comment>58</comment>
        <translation>Internet Upload Usage (Tf/CMBW)</translation>
    </message>
    <message>
        <source>누적 로컬 다운로드 트래픽(Mb)</source>
        <comment>59</comment>
        <translation>Total Local Download Traffic (Mb)</translation>
    </message>
    <message>
        <source>누적 로컬 업로드 트래픽(Mb)</source>
        <comment>60</comment>
        <translation>Total Local Upload Traffic (Mb)</translation>
    </message>
    <message>
        <source>누적 인터넷 다운로드 트래픽(Mb)</source>
        <comment>61</comment>
        <translation>Total Internet Download Traffic (Mb)</translation>
    </message>
    <message>
        <source>누적 인터넷 업로드 트래픽(Mb)</source>
        <comment>62</comment>
        <translation>Total Internet Upload Traffic (Mb)</translation>
    </message>
    <message>
        <source>평균 로컬 트래픽(mb/ts)</source>
        <comment>63</comment>
        <translation>Average Local Traffic (mb/ts)</translation>
    </message>
    <message>
        <source>평균 인터넷 트래픽(mb/ts)</source>
        <comment>64</comment>
        <translation>Average Internet Traffic (mb/ts)</translation>
    </message>
    <message>
        <source>평균 트래픽</source>
        <comment>65</comment>
        <translation>Average Traffic</translation>
    </message>
    <message>
        <source>내부 트래픽</source>
        <comment>67</comment>
        <translation>Internal Traffic</translation>
    </message>
    <message>
        <source>외부 트래픽</source>
        <comment>68</comment>
        <translation>External Traffic</translation>
    </message>
    <message>
        <source>최대 발생 트래픽</source>
        <comment>72</comment>
        <translation>Peak Traffic</translation>
    </message>
    <message>
        <source>HTTP 연결 요청 트래픽</source>
        <comment>73</comment>
        <translation>HTTP Request Traffic</translation>
    </message>
    <message>
        <source>연결 요청 횟수</source>
        <comment>74</comment>
        <translation>Connection Requests</translation>
    </message>
    <message>
        <source>다운로드</source>
        <comment>75</comment>
        <translation>Download</translation>
    </message>
    <message>
        <source>업로드</source>
        <comment>76</comment>
        <translation>Upload</translation>
    </message>
    <message>
        <source>조회 결과</source>
        <comment>77</comment>
        <translation>Lookup Result</translation>
    </message>
    <message>
        <source>갯수</source>
        <comment>78</comment>
        <translation>items</translation>
    </message>
    <message>
        <source>시간</source>
        <comment>79</comment>
        <translation>Time</translation>
    </message>
    <message>
        <source>사용 트래픽</source>
        <comment>81</comment>
        <translation>Traffic Used in </translation>
    </message>
    <message>
        <source>로그 데이터 초기화를 완료하였습니다.</source>
        <comment>82</comment>
        <translation>The log data has been cleared.</translation>
    </message>
    <message>
        <source>변경된 설정은 다음 모니터링 부터 적용됩니다.</source>
        <comment>83</comment>
        <translation>Changed settings take effect from the next monitoring run.</translation>
    </message>
    <message>
        <source>변경된 설정이 있습니다. 저장 하시겠습니까?</source>
        <comment>84</comment>
        <translation>Settings have changed. Save them?</translation>
    </message>
    <message>
        <source>실행에 필요한 기본정보가 설정되지 않았습니다. 프로그램을 종료합니다.</source>
        <comment>85</comment>
        <translation>The basic information needed to run is not set. The program will exit.</translation>
    </message>
    <message>
        <source>알림</source>
        <comment>86</comment>
        <translation>Notice</translation>
    </message>
    <message>
        <source>전체</source>
        <comment>87</comment>
        <translation>All</translation>
    </message>
    <message>
        <source>누적 발생 트래픽</source>
        <comment>88</comment>
        <translation>Accumulated Traffic</translation>
    </message>
    <message>
        <source>속도</source>
        <comment>89</comment>
        <translation>Speed </translation>
    </message>
    <message>
        <source>관리정책에 따라 데이터베이스(DB)를 정리합니다.</source>
        <comment>90</comment>
        <translation>Cleaning up the database (DB) according to the management policy.</translation>
    </message>
    <message>
        <source>[ 선택된 자료가 없습니다. ]</source>
        <comment>91</comment>
        <translation>[ No data selected. ]</translation>
    </message>
    <message>
        <source>모니터링을 시작합니다.</source>
        <comment>92</comment>
        <translation>Monitoring starts.</translation>
    </message>
    <message>
        <source>[ 누적된 모든 날자의 트래픽 데이터 ]</source>
        <comment>93</comment>
        <translation>[ Traffic data of all recorded days ]</translation>
    </message>
    <message>
        <source>[ 전체 방문 사이트 로그 ]</source>
        <comment>94</comment>
        <translation>[ Complete visited sites log ]</translation>
    </message>
    <message>
        <source>유효한 값이 아닙니다.</source>
        <comment>200</comment>
        <translation>The value is not valid.</translation>
    </message>
    <message>
        <source>유효한 값이 아닙니다. 다시 입력하여 주십시요.</source>
        <comment>201</comment>
        <translation>The value is not valid. Please enter it again.</translation>
    </message>
    <message>
        <source>'0' 이하의 값으로 설정할 수 없습니다.</source>
        <comment>202</comment>
        <translation>The value cannot be '0' or less.</translation>
    </message>
    <message>
        <source>"%s"은 유효한 HOST name이 아닙니다.</source>
        <comment>203</comment>
        <translation>"%s" is not a valid host name.</translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message>
        <source>모니터링 정지	(&amp;S)</source>
        <translation>&amp;Stop Monitoring</translation>
    </message>
    <message>
        <source>모니터링 시작	(&amp;S)</source>
        <translation>&amp;Start Monitoring</translation>
    </message>
    <message>
        <source>현재 트래픽 모니터 뷰	(T)</source>
        <translation>Current &amp;Traffic Monitor</translation>
    </message>
    <message>
        <source>세부 트래픽 정보 뷰	(D)</source>
        <translation>&amp;Detailed Traffic View</translation>
    </message>
    <message>
        <source>트래픽 상태 표시 바	(R)</source>
        <translation>Traffic Status &amp;Bar</translation>
    </message>
    <message>
        <source>트래픽 로그 데이터 목록	(L)</source>
        <translation>Traffic &amp;Logs</translation>
    </message>
    <message>
        <source>패킷별 외부 IP 목록	(&amp;T)</source>
        <translation>&amp;External IPs by Packet</translation>
    </message>
    <message>
        <source>방문 사이트 목록	(K)</source>
        <translation>&amp;Visited Sites</translation>
    </message>
    <message>
        <source>누적 정책 위반 IP 목록	(&amp;V)</source>
        <translation>&amp;Policy Violation Log</translation>
    </message>
    <message>
        <source>트래픽 로그 통계 뷰	(V)</source>
        <translation>Traffic &amp;Statistics</translation>
    </message>
    <message>
        <source>네트워크 검사 도구	(U)</source>
        <translation>&amp;Network Tools</translation>
    </message>
    <message>
        <source>네트워크 설정 정보	(C)</source>
        <translation>Network &amp;Information</translation>
    </message>
    <message>
        <source>환경 설정	(O)</source>
        <translation>S&amp;ettings</translation>
    </message>
    <message>
        <source>모니터링 운영 정보 설정	(&amp;D)</source>
        <translation>&amp;Basic Monitoring Information</translation>
    </message>
    <message>
        <source>모니터링 감시 정책 설정	(&amp;P)</source>
        <translation>Monitoring &amp;Policy</translation>
    </message>
    <message>
        <source>각 IP별 추가 정보 설정	(&amp;E)</source>
        <translation>&amp;Additional Information per IP</translation>
    </message>
    <message>
        <source>DB 관리 정책 설정	(B)</source>
        <translation>&amp;DB Management Policy</translation>
    </message>
    <message>
        <source>도움말	(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Ombrix Viewer에 대하여...	(&amp;A)</source>
        <translation>&amp;About Ombrix Viewer...</translation>
    </message>
    <message>
        <source>종료	(X)</source>
        <translation>E&amp;xit</translation>
    </message>
</context>
<context>
    <name>RunStateText</name>
    <message>
        <source>저장소에 연결할 수 없음 (%1부터): 단계 %2개가 메모리에서 기다리는 중</source>
        <translation>The store cannot be reached (since %1): %2 steps wait in memory</translation>
    </message>
    <message>
        <source>, 오래된 단계 %1개 버림</source>
        <translation>, %1 oldest steps dropped</translation>
    </message>
    <message>
        <source>, 방문 기록 %1개 버림</source>
        <translation>, %1 visit rows dropped</translation>
    </message>
    <message>
        <source>, 위반 기록 %1개 버림</source>
        <translation>, %1 violation rows dropped</translation>
    </message>
</context>
<context>
    <name>ombrix::CAboutDlg</name>
    <message>
        <source>Ombrix Viewer 정보...</source>
        <translation>About Ombrix Viewer...</translation>
    </message>
    <message>
        <source>확인</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ombrix::CDbPolicyDlg</name>
    <message>
        <source>DB 관리 정책 설정</source>
        <translation>DB Management Policy</translation>
    </message>
    <message>
        <source>설정(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>닫기(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>DB 관리 정책</source>
        <translation>DB management policy</translation>
    </message>
    <message>
        <source>데이터베이스의 저장용량의 한계로 일정 기간 또는 일정한 사이즈</source>
        <translation>The database has a limited capacity: past a certain age or size</translation>
    </message>
    <message>
        <source>를 초과하는 프로그램의 수행능력이 저하될 수 있습니다.</source>
        <translation>of its data, the program may slow down.</translation>
    </message>
    <message>
        <source>DB 삭제 관리정책을 설정합니다.</source>
        <translation>Set here when old data is deleted.</translation>
    </message>
    <message>
        <source>기간</source>
        <translation>Age</translation>
    </message>
    <message>
        <source>항목 수</source>
        <translation>Item count</translation>
    </message>
    <message>
        <source>일 이후의 데이터 삭제</source>
        <translation>delete data older than that</translation>
    </message>
    <message>
        <source>개 이상의 항목 초과시 삭제</source>
        <translation>delete the oldest beyond that</translation>
    </message>
    <message>
        <source>DB 초기화</source>
        <translation>Clear the DB</translation>
    </message>
    <message>
        <source>트래픽 로그 관련된 DB를 데이터 초기화:</source>
        <translation>Clear the traffic log data in the DB:</translation>
    </message>
    <message>
        <source>Database 초기화</source>
        <translation>Clear Database</translation>
    </message>
</context>
<context>
    <name>ombrix::CDetailTrafficSheet</name>
    <message>
        <source>Traffic Histogram</source>
        <translation>Traffic Histogram</translation>
    </message>
    <message>
        <source>Detailed Traffic</source>
        <translation>Detailed Traffic</translation>
    </message>
    <message>
        <source>Velmora Network Traffic Viewer</source>
        <translation>Velmora Network Traffic Viewer</translation>
    </message>
</context>
<context>
    <name>ombrix::CDetailedProtosPage</name>
    <message>
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>News</source>
        <translation>News</translation>
    </message>
    <message>
        <source>File Sharing</source>
        <translation>File Sharing</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>0 kByte/s</source>
        <translation>0 kByte/s</translation>
    </message>
    <message>
        <source>0 kByte</source>
        <translation>0 kByte</translation>
    </message>
    <message>
        <source>전체:</source>
        <translation>Total:</translation>
    </message>
</context>
<context>
    <name>ombrix::CExternalIpListDlg</name>
    <message>
        <source>패킷별 외부 IP 목록</source>
        <translation>External IPs by Packet</translation>
    </message>
    <message>
        <source>Source Site</source>
        <translation>Source Site</translation>
    </message>
    <message>
        <source>Destination Site</source>
        <translation>Destination Site</translation>
    </message>
    <message>
        <source>Destination IP</source>
        <translation>Destination IP</translation>
    </message>
    <message>
        <source>트래픽순 정렬</source>
        <translation>Sort by traffic</translation>
    </message>
    <message>
        <source>방문Count순 정렬</source>
        <translation>Sort by visit count</translation>
    </message>
    <message>
        <source>닫기(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>ombrix::CIpInfoDlg</name>
    <message>
        <source>각 IP별 추가 정보 설정</source>
        <translation>Additional Information per IP</translation>
    </message>
    <message>
        <source>적용</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>닫기</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>유효한 값이 아닙니다.</source>
        <translation>The value is not valid.</translation>
    </message>
</context>
<context>
    <name>ombrix::CMainFrame</name>
    <message>
        <source>Velmora OmbrixViewer Application</source>
        <translation>Velmora OmbrixViewer Application</translation>
    </message>
    <message>
        <source>모니터링을 정지 하시겠습니까?</source>
        <translation>Stop monitoring?</translation>
    </message>
    <message>
        <source>도움말 화일을 찾을 수 없습니다.</source>
        <translation>The help file cannot be found.</translation>
    </message>
    <message>
        <source>OmbrixViewer</source>
        <translation>OmbrixViewer</translation>
    </message>
    <message>
        <source>프로그램을 종료 하시겠습니까?</source>
        <translation>Exit the program?</translation>
    </message>
    <message>
        <source>Program Name: Ombrix Viewer 1.0</source>
        <translation>Program Name: Ombrix Viewer 1.0</translation>
    </message>
    <message>
        <source>OmbrixViewHelp.html</source>
        <translation>OmbrixViewHelp_en.html</translation>
    </message>
</context>
<context>
    <name>ombrix::CMonitorDlg</name>
    <message>
        <source>인터넷 전체 DL 트래픽 사용량(%):</source>
        <translation>Internet download usage (%):</translation>
    </message>
    <message>
        <source>경로 %1개 제외 (바이트가 많은 %2개만 저장)</source>
        <translation>%1 traffic paths left out (only the %2 largest stored)</translation>
    </message>
</context>
<context>
    <name>ListExport</name>
    <message>
        <source>내보내기…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>내보내기</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>CSV 파일 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>%1 파일을 쓰지 못했습니다: %2</source>
        <translation>The file %1 could not be written: %2</translation>
    </message>
    <message>
        <source>이 폴더에 쓸 권한이 없습니다.</source>
        <translation>You have no permission to write in this folder.</translation>
    </message>
    <message>
        <source>디스크 공간이 부족합니다.</source>
        <translation>The disk is full.</translation>
    </message>
    <message>
        <source>읽기 전용 파일 시스템입니다.</source>
        <translation>The file system is read-only.</translation>
    </message>
    <message>
        <source>폴더가 없습니다.</source>
        <translation>The folder does not exist.</translation>
    </message>
    <message>
        <source>파일을 쓸 수 없습니다 (%1).</source>
        <translation>The file cannot be written (%1).</translation>
    </message>
</context>
<context>
    <name>ombrix::CMonitorPolicyDlg</name>
    <message>
        <source>모니터링 감시 정책 설정</source>
        <translation>Monitoring Policy</translation>
    </message>
    <message>
        <source>바탕 화면 알림 사용</source>
        <translation>Desktop notifications</translation>
    </message>
    <message>
        <source>설정(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>닫기(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>정책 사용</source>
        <translation>Use the policy</translation>
    </message>
    <message>
        <source>사용 시간:</source>
        <translation>Duration:</translation>
    </message>
    <message>
        <source>사용 대역폭:</source>
        <translation>Bandwidth:</translation>
    </message>
    <message>
        <source>Kb</source>
        <translation>Kb</translation>
    </message>
    <message>
        <source>로컬(local) 네트워크 모니터링 정책</source>
        <translation>Local network monitoring policy</translation>
    </message>
    <message>
        <source>외부(external) 전용선 네트워크 모니터링 정책</source>
        <translation>External line monitoring policy</translation>
    </message>
    <message>
        <source>알림 메시지</source>
        <translation>Alert message</translation>
    </message>
    <message>
        <source>알림 메시지 + 경고음</source>
        <translation>Alert message + beep</translation>
    </message>
    <message>
        <source>Timer 알림 메시지(자동닫힘)</source>
        <translation>Timed alert message (closes itself)</translation>
    </message>
    <message>
        <source>Timer 알림 메시지(자동닫힘) + 경고음</source>
        <translation>Timed alert message (closes itself) + beep</translation>
    </message>
    <message>
        <source>정책 위반 IP 목록 표시</source>
        <translation>Show the list of violating IPs</translation>
    </message>
    <message>
        <source>알림 사용안함(X)</source>
        <translation>No alerts (X)</translation>
    </message>
    <message>
        <source>알림 방법</source>
        <translation>How to alert</translation>
    </message>
</context>
<context>
    <name>ombrix::CNetworkInfoDlg</name>
    <message>
        <source>네트워크 정보</source>
        <translation>Network Information</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>888.888.888.888</source>
        <translation>888.888.888.888</translation>
    </message>
    <message>
        <source>Mask:</source>
        <translation>Mask:</translation>
    </message>
    <message>
        <source>Gateway:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>Open Connections:</source>
        <translation>Open Connections:</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>닫기(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>ombrix::CNetworkToolsDlg</name>
    <message>
        <source>네트워크 검사 도구</source>
        <translation>Network Tools</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>RTT</source>
        <translation>RTT</translation>
    </message>
    <message>
        <source>Ping / Whois / Traceroute</source>
        <translation>Ping / Whois / Traceroute</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>핑(Ping)</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source>WHOIS?</source>
        <translation>WHOIS?</translation>
    </message>
    <message>
        <source>경로 추적</source>
        <translation>Trace Route</translation>
    </message>
    <message>
        <source>닫기(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source>WhoIs</source>
        <translation>WhoIs</translation>
    </message>
    <message>
        <source>TraceRoute</source>
        <translation>TraceRoute</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>ombrix::COperationInfoDlg</name>
    <message>
        <source>모니터링에 사용할 기본정보 설정</source>
        <translation>Basic Monitoring Information</translation>
    </message>
    <message>
        <source>설정(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>닫기(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>모니터링 네트워크 어뎁터</source>
        <translation>Monitored network adapter</translation>
    </message>
    <message>
        <source>현재 설치된 네트워크 어뎁터 중 선택된 어뎁터만을 모니터링 합니다.</source>
        <translation>Only the adapter selected among the installed ones is monitored.</translation>
    </message>
    <message>
        <source>모니터링 IP 대역 설정</source>
        <translation>Monitored IP range</translation>
    </message>
    <message>
        <source>여기서 설정된 값은 트래픽(Traffic)을 모니터링 할 IP들을 식별하는 모니</source>
        <translation>The range set here tells which IP addresses are monitored.</translation>
    </message>
    <message>
        <source>터링 영역 값으로 사용됩니다. 일정한 범위의 값으로 설정되며, 별개의 두 </source>
        <translation>It is one continuous range of addresses: two separate</translation>
    </message>
    <message>
        <source>Network를 동시에 모니터링 할 수 없습니다.</source>
        <translation>networks cannot be monitored at the same time.</translation>
    </message>
    <message>
        <source>IP 범위:</source>
        <translation>IP range:</translation>
    </message>
    <message>
        <source>기준 대역폭값 설정</source>
        <translation>Reference bandwidths</translation>
    </message>
    <message>
        <source>'내부 네트워크 BW'는 일반적으로 사용하는 허브의 최대 처리 대역값으로</source>
        <translation>Set the local network's BW to the highest throughput of its hubs,</translation>
    </message>
    <message>
        <source>설정하며, '외부 네트워크의 BW'는 현재 외부 네트워크 연결을 위하여 사</source>
        <translation>and the external network's BW to the bandwidth of the leased line</translation>
    </message>
    <message>
        <source>용하는 전용선의 대역폭을 설정합니다.</source>
        <translation>that connects it to the outside.</translation>
    </message>
    <message>
        <source>DownLoad:</source>
        <translation>Download:</translation>
    </message>
    <message>
        <source>UpLoad:</source>
        <translation>Upload:</translation>
    </message>
    <message>
        <source>[ 로컬(local) 네트워크의 최대 대역폭(BandWidth) ]</source>
        <translation>[ Maximum bandwidth of the local network ]</translation>
    </message>
    <message>
        <source>[ 외부 전용선의 네트워크의 최대 대역폭(BandWidth) ]</source>
        <translation>[ Maximum bandwidth of the external line ]</translation>
    </message>
    <message>
        <source>어뎁터 정보를 얻어올 수 없습니다.</source>
        <translation>The adapter information cannot be read.</translation>
    </message>
    <message>
        <source>유효한 값이 아닙니다.</source>
        <translation>The value is not valid.</translation>
    </message>
</context>
<context>
    <name>ombrix::CSettingsDialog</name>
    <message>
        <source>기본값(&amp;D)</source>
        <translation>&amp;Defaults</translation>
    </message>
</context>
<context>
    <name>ombrix::CTFHistogramPage</name>
    <message>
        <source>트래픽 로그 히스토그램</source>
        <translation>Traffic Log Histogram</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>News</source>
        <translation>News</translation>
    </message>
    <message>
        <source>Filesharing</source>
        <translation>Filesharing</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
</context>
<context>
    <name>ombrix::CTrafficBarDlg</name>
    <message>
        <source>DN</source>
        <translation>DN</translation>
    </message>
    <message>
        <source>UP</source>
        <translation>UP</translation>
    </message>
    <message>
        <source>닫기(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>ombrix::CTrafficStatsDlg</name>
    <message>
        <source>트래픽 통계 뷰</source>
        <translation>Traffic Statistics</translation>
    </message>
    <message>
        <source>날자:</source>
        <translation>Date:</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>종류:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>보기(&amp;D)</source>
        <translation>&amp;Display</translation>
    </message>
    <message>
        <source> (요청이 많은 %1곳만 표시, %2곳 제외)</source>
        <translation> (the %1 most requested shown, %2 left out)</translation>
    </message>
</context>
<context>
    <name>ombrix::CViolationAlertDlg</name>
    <message>
        <source>확인(&amp;Y)</source>
        <translation>OK (&amp;Y)</translation>
    </message>
    <message>
        <source>모니터링 정책 위반 IP 발생</source>
        <translation>Monitoring Policy Violation</translation>
    </message>
    <message>
        <source>정책 위반 IP %1개 발생</source>
        <translation>%1 hosts violated the policy</translation>
    </message>
</context>
<context>
    <name>ombrix::CViolationListDlg</name>
    <message>
        <source>닫기</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>정책 위반 로그 목록</source>
        <translation>Policy Violation Log</translation>
    </message>
    <message>
        <source>인터넷</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>로컬</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>%1 KBit</source>
        <translation>%1 KBit</translation>
    </message>
    <message>
        <source>%1 초</source>
        <translation>%1 s</translation>
    </message>
</context>
<context>
    <name>ombrix::CVisitLinkDlg</name>
    <message>
        <source>이동</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>방문 Time</source>
        <translation>Visit Time</translation>
    </message>
    <message>
        <source>Link URL</source>
        <translation>Link URL</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>Count</translation>
    </message>
</context>
<context>
    <name>ombrix::CVisitedSitesDlg</name>
    <message>
        <source>방문 사이트 목록</source>
        <translation>Visited Sites</translation>
    </message>
</context>
<context>
    <name>ombrix::DesktopNotifier</name>
    <message>
        <source>%1: %2 정책, 평균 %3 KByte/s로 %4초, %5</source>
        <translation>%1: %2 policy, average %3 KByte/s for %4 s, %5</translation>
    </message>
    <message>
        <source>Ombrix Viewer</source>
        <translation>Ombrix Viewer</translation>
    </message>
    <message>
        <source>모니터링 정책 위반 IP 발생</source>
        <translation>Monitoring Policy Violation</translation>
    </message>
    <message>
        <source>외 %1개</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>모니터링 정책 위반 IP %1개 발생</source>
        <translation>Monitoring Policy Violation: %1 hosts</translation>
    </message>
    <message>
        <source>위반 로그 보기</source>
        <translation>Show Violation Log</translation>
    </message>
</context>
<context>
    <name>ombrix::IpAliasModel</name>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>별칭</source>
        <translation>Alias</translation>
    </message>
    <message>
        <source>설명</source>
        <translation>Comment</translation>
    </message>
</context>
<context>
    <name>ombrix::TrayFallbackWindow</name>
    <message>
        <source>메뉴</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Ombrix Viewer</source>
        <translation>Ombrix Viewer</translation>
    </message>
</context>
<context>
    <name>WebPage</name>
    <message>
        <source>옴브릭스뷰 실시간 모니터</source>
        <translation>ombrixview live monitor</translation>
    </message>
    <message>
        <source>실시간 연결이 끊겨 단계마다 새로 읽습니다</source>
        <translation>The live stream broke: the list is read again at every step</translation>
    </message>
    <message>
        <source>서비스별 트래픽</source>
        <translation>Traffic by service</translation>
    </message>
    <message>
        <source>호스트 목록</source>
        <translation>Host list</translation>
    </message>
    <message>
        <source>CSV 내려받기</source>
        <translation>Download CSV</translation>
    </message>
    <message>
        <source>목록으로</source>
        <translation>Back to the host list</translation>
    </message>
    <message>
        <source>속도 (바이트/초)</source>
        <translation>Speed (bytes/s)</translation>
    </message>
    <message>
        <source>시각</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>모니터링 시작</source>
        <translation>Monitoring since</translation>
    </message>
    <message>
        <source>호스트</source>
        <translation>Hosts</translation>
    </message>
    <message>
        <source>사용률</source>
        <translation>Usage</translation>
    </message>
    <message>
        <source>버려진 프레임</source>
        <translation>Dropped frames</translation>
    </message>
    <message>
        <source>의심 프레임</source>
        <translation>Suspect frames</translation>
    </message>
    <message>
        <source>빠진 경로</source>
        <translation>Paths left out</translation>
    </message>
    <message>
        <source>저장소</source>
        <translation>Store</translation>
    </message>
    <message>
        <source>정상</source>
        <translation>reachable</translation>
    </message>
    <message>
        <source>연결 끊김</source>
        <translation>unreachable since</translation>
    </message>
    <message>
        <source>대기 중인 단계</source>
        <translation>steps waiting</translation>
    </message>
    <message>
        <source>버려진 단계</source>
        <translation>Steps dropped</translation>
    </message>
    <message>
        <source>웹</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>메일</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>뉴스</source>
        <translation>News</translation>
    </message>
    <message>
        <source>파일 공유</source>
        <translation>File sharing</translation>
    </message>
    <message>
        <source>기타</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>서비스</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>받기 (바이트)</source>
        <translation>Down (bytes)</translation>
    </message>
    <message>
        <source>보내기 (바이트)</source>
        <translation>Up (bytes)</translation>
    </message>
    <message>
        <source>로컬</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>인터넷</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>로컬 받기</source>
        <translation>Local down</translation>
    </message>
    <message>
        <source>로컬 보내기</source>
        <translation>Local up</translation>
    </message>
    <message>
        <source>인터넷 받기</source>
        <translation>Internet down</translation>
    </message>
    <message>
        <source>인터넷 보내기</source>
        <translation>Internet up</translation>
    </message>
    <message>
        <source>호스트 없음</source>
        <translation>not in the host list</translation>
    </message>
    <message>
        <source>기록</source>
        <translation>History</translation>
    </message>
    <message>
        <source>방문한 사이트 (IPv4)</source>
        <translation>Visited sites (IPv4)</translation>
    </message>
    <message>
        <source>방문한 사이트 (IPv6)</source>
        <translation>Visited sites (IPv6)</translation>
    </message>
    <message>
        <source>위반 로그</source>
        <translation>Violation log</translation>
    </message>
    <message>
        <source>시작 날짜</source>
        <translation>From</translation>
    </message>
    <message>
        <source>끝 날짜</source>
        <translation>To</translation>
    </message>
    <message>
        <source>호스트 주소</source>
        <translation>Host address</translation>
    </message>
    <message>
        <source>보기</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>시간별 속도 (B/s)</source>
        <translation>Hourly speeds (B/s)</translation>
    </message>
    <message>
        <source>일별 최고 속도 (B/s)</source>
        <translation>Highest speeds per day (B/s)</translation>
    </message>
    <message>
        <source>방문한 사이트</source>
        <translation>Visited sites</translation>
    </message>
    <message>
        <source>외부 IP 목록</source>
        <translation>External IP addresses</translation>
    </message>
    <message>
        <source>출발지 IP</source>
        <translation>Source IP</translation>
    </message>
    <message>
        <source>목적지 IP</source>
        <translation>Destination IP</translation>
    </message>
    <message>
        <source>호스트 IP</source>
        <translation>Host IP</translation>
    </message>
    <message>
        <source>사이트</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>페이지</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>횟수</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>방문 시각</source>
        <translation>Visited at</translation>
    </message>
    <message>
        <source>실행 시작</source>
        <translation>Run start</translation>
    </message>
    <message>
        <source>종류</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>평균 속도 (B/s)</source>
        <translation>Average speed (B/s)</translation>
    </message>
    <message>
        <source>지속 시간 (초)</source>
        <translation>Duration (s)</translation>
    </message>
    <message>
        <source>경보 시각</source>
        <translation>Alarm time</translation>
    </message>
    <message>
        <source>바이트</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>행 없음</source>
        <translation>No rows</translation>
    </message>
    <message>
        <source>가장 최근 행만 표시합니다</source>
        <translation>Only the newest rows are shown</translation>
    </message>
    <message>
        <source>빠진 방문</source>
        <translation>Visits left out</translation>
    </message>
    <message>
        <source>외부 IP 목록 (IPv6)</source>
        <translation>External IPv6 addresses</translation>
    </message>
</context>
</TS>
