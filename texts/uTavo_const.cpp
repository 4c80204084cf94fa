// SPDX-License-Identifier: GPL-2.0-or-later
// The text slots of the three interface languages, kept as code-page bytes.
#include "texts/uTavo_const.h"

#include <QCoreApplication>
#include <QStringDecoder>

// The window texts as plain bytes in the code page of the last language set, read through
// DisplayText. As globals without initializers they are empty strings until a Set routine runs,
// and they stay empty when applyLanguageCode matches no code.
std::string sNoCaptureMachine;
std::string sCreateDirFailed;
std::string sNoSystemData;
std::string s3D;
std::string sSaveAs;
std::string sPrevious;
std::string sDescription;
std::string sFreeze;
std::string sLive;
std::string sEnter;
std::string sSelectPosition;
std::string sNewClient;
std::string sOldClient;
std::string sConfirmDeleteClient;
std::string sNoHistory;
std::string sNeedIdAndName;
std::string sNoImagesSaveAnyway;
std::string sIdExists;
std::string sSaveOk;
std::string sSelectTwoImages;
std::string sBackupOk;
std::string sRestoreDirExists;
std::string sRestoreOk;
std::string sBefore;
std::string sAfter;
std::string sDate;
std::string sExit;
std::string sName;
std::string sId;
std::string sTel;
std::string sAddr;
std::string sClientQuery;
std::string sComparison;
std::string sHistory;
std::string sSave;
std::string sDelete;
std::string sBeforeItems;
std::string sAfterItems;
std::string sPicture1;
std::string sPicture2;
std::string sPicture3;
std::string sPicture4;
std::string sPicture5;
std::string sPicture6;
std::string sCompare;
std::string sLeave;
std::string sHistoryData;
std::string sRecords;
std::string sSearch;
std::string sBackup;
std::string sRestore;
std::string sNothingToDelete;
std::string sConfirmDeleteHistory;
std::string sDeleteDone;
// From here the slots are filled after the shared table in each Set routine, but every routine
// still gives each of them a value.
std::string sNothingCaptured;
std::string sTablesClosed;
std::string sActionFailed;
std::string sBackupFailed;
std::string sRestoreFailed;
std::string sPicturesUnreadable;
std::string sUnsavedPictures;
std::string sFileNotWritten;

namespace {
// The code page the slots are written in. It starts as Ascii, so DisplayText on the still empty
// slots returns empty strings. Only the three Set routines change it.
TextCodePage codePage_ = TextCodePage::Ascii;
}

// Tells callers which code page the std::string slots currently hold, for any that use those bytes
// without DisplayText.
TextCodePage CurrentTextCodePage()
{
    return codePage_;
}

// Decodes one slot's bytes by codePage_. A slot must therefore be shown only after the Set routine
// that filled it has also set codePage_: Big5 bytes read under Gbk would decode into other
// characters.
QString DisplayText(const std::string &slot)
{
    // The slots hold bytes of the language's code page, not of the system locale, so the
    // decoder is chosen by the language and never by the locale.
    const QByteArrayView bytes(slot.data(), qsizetype(slot.size()));
    // Only Big5 and Gbk set a codec name. Ascii returns inside the switch, so the decoder below is
    // built only for the two Chinese pages.
    const char *codec = nullptr;
    switch (codePage_) {
    case TextCodePage::Big5:
        codec = "Big5";
        break;
    case TextCodePage::Gbk:
        codec = "GBK";
        break;
    case TextCodePage::Ascii:
        // Latin-1 maps each byte to the code point of the same value, so the ASCII-only English
        // texts come through unchanged and no byte is dropped.
        return QString::fromLatin1(bytes);
    }
    // A new decoder on each call carries no state over, so an incomplete double-byte character at
    // the end of one slot cannot spill into the next text decoded.
    QStringDecoder decoder(codec);
    if (!decoder.isValid()) // a Qt without the code page converters: the locale is all we have
        return QString::fromLocal8Bit(bytes);
    // Decodes the whole slot at once; an empty slot gives an empty string.
    return decoder(bytes);
}

// Each routine assigns every slot, in the same order, and touches no window.

void SetTextsEnglish()
{
    // Every English text is ASCII only, which the Latin-1 path of DisplayText relies on.
    sNoCaptureMachine = "cannot find any TAVO capture machine";
    sCreateDirFailed = "System error! Can not create system directory, Please check your hard disk that have any space.";
    sNoSystemData = "Cannot find any system data\r\nPlease restore your backup data. ";
    s3D = "3D";
    sSaveAs = "Save As";
    sPrevious = "Previous";
    sDescription = "Description";
    sFreeze = "Freeze";
    sLive = "Live";
    sEnter = "Enter";
    sSelectPosition = "Please select a position.";
    sNewClient = "New Client";
    sOldClient = "Old Client";
    sConfirmDeleteClient = "Are you sure to delete a client's information?";
    sNoHistory = "There are no any client's information";
    sNeedIdAndName = "Please input a client's ID and name";
    sNoImagesSaveAnyway = "You don't have any images. Are you sure to save client's data.";
    sIdExists = "ID is exist, Please input another ID.";
    sSaveOk = "Saving successfully";
    sSelectTwoImages = "Please select two images.";
    sBackupOk = "Data backup successfully";
    sRestoreDirExists = "Directory is exist.\n\rIf conitnue to restore, you will loss any old data.";
    sRestoreOk = "Restore successfully";
    sBefore = "Before";
    sAfter = "After";
    sDate = "Date";
    sExit = "Exit";
    sName = "Name";
    sId = "ID";
    sTel = "TEL";
    sAddr = "ADD";
    sClientQuery = "Old Client";
    sComparison = "Comparison";
    sHistory = "History";
    sSave = "Save";
    sDelete = "Delete";
    sBeforeItems = "Before Used pictures";
    sAfterItems = "After Used picture";
    sPicture1 = "Picture 1";
    sPicture2 = "Picture 2";
    sPicture3 = "Picture 3";
    sPicture4 = "Picture 4";
    sPicture5 = "Picture 5";
    sPicture6 = "Picture 6";
    sCompare = "Comparing";
    sLeave = "Previous";
    sHistoryData = "History Data";
    sRecords = "Records";
    sSearch = "Search";
    sBackup = "Backup";
    sRestore = "Restore";
    sNothingToDelete = "NO data need to delete.";
    // The trailing space keeps whatever is written after the question apart from it. The Big5 and
    // GBK spellings end in a colon and a space.
    sConfirmDeleteHistory = "Are you sure to delete history data on ";
    sDeleteDone = "Delete finished.";
    // The station's own texts beyond the table above.
    sNothingCaptured = "No picture was captured: the Tavo Capture machine sends no live picture.";
    sTablesClosed = "The client tables are closed.\r\nPlease restore your backup data: right click the bottom panel and choose Restore.";
    // This and the next two failure texts end in a colon in all three languages.
    sActionFailed = "The operation could not be completed:";
    sBackupFailed = "Data backup failed:";
    sRestoreFailed = "Restore failed:";
    sPicturesUnreadable = "These pictures cannot be shown:";
    sUnsavedPictures = "The pictures in the slots are not saved yet.\r\nAre you sure to drop them?";
    sFileNotWritten = "The file cannot be written:";
    // SetReportTexts takes the code page as an argument and does not read codePage_, so calling it
    // before codePage_ changes still fills the report slots in the right encoding.
    SetReportTexts(TextCodePage::Ascii);
    // codePage_ changes only after every slot holds the new language, so from that moment the
    // slots and the decoder agree.
    codePage_ = TextCodePage::Ascii;
}

// Fills every slot with Big5 bytes, then switches codePage_ to Big5.
void SetTextsTraditional()
{
    // The English text is kept here. Its bytes are all ASCII, which Big5 decodes the same way, so
    // it shows unchanged.
    sNoCaptureMachine = "cannot find any TAVO capture machine"; // cannot find any TAVO capture machine
    sCreateDirFailed = "\xa8t\xb2\xce\xbf\xf9\xbb~! \xa4\xa3\xaf\xe0\xab\xd8\xa5\xdf\xa8t\xb2\xce\xb8\xea\xae\xc6\xa5\xd8\xbf\xfd,\xbd\xd0\xc0\xcb\xac""d\xb5w\xba\xd0\xacO\xa7_\xc1\xd9\xa6\xb3\xaa\xc5\xb6\xa1."; // 系統錯誤! 不能建立系統資料目錄,請檢查硬碟是否還有空間.
    sNoSystemData = "\xa7\xe4\xa4\xa3\xa8\xec\xa8t\xb2\xce\xb8\xea\xae\xc6,\xa9\xce\xacO\xa8t\xb2\xce\xb8\xea\xae\xc6\xa5i\xaf\xe0\xb7l\xb7\xb4\r\n\xbd\xd0\xa5\xfd\xb0\xf5\xa6\xe6\xa8t\xb2\xce\xc1\xd9\xad\xec\xa7@\xb7~"; // 找不到系統資料,或是系統資料可能損毀\r\n請先執行系統還原作業
    s3D = "3D"; // 3D
    sSaveAs = "Save As"; // Save As
    // A literal is split where a hex escape is followed by a letter that is itself a hex digit.
    // Written as one literal, \xab followed by e would be read as the single escape \xabe, a value
    // too large for one char, instead of the two bytes 0xAB and e.
    sPrevious = "\xab""e  \xad\xb6"; // 前  頁
    sDescription = "\xa5[\xa4J\xb9\xcf\xb9\xb3\xbb\xa1\xa9\xfa"; // 加入圖像說明
    // The runs of spaces inside button texts are single ASCII bytes in both Chinese code pages, so
    // they decode as plain spaces.
    sFreeze = "\xa9w    \xae\xe6"; // 定    格
    sLive = "\xa9\xe7    \xc4\xe1"; // 拍    攝
    sEnter = "\xbdT    \xa9w"; // 確    定
    sSelectPosition = "\xbd\xd0\xbf\xef\xbe\xdc\xadn\xa6s\xa9\xf1\xa6\xec\xb8m."; // 請選擇要存放位置.
    sNewClient = "\xb7s\xab\xc8\xa4\xe1"; // 新客戶
    sOldClient = "\xc2\xc2\xab\xc8\xa4\xe1"; // 舊客戶
    sConfirmDeleteClient = "\xb1z\xbdT\xbb{\xadn\xa7R\xb0\xa3\xab\xc8\xa4\xe1\xb8\xea\xae\xc6\xb6\xdc?"; // 您確認要刪除客戶資料嗎?
    // Split after \xab, as above, because the next byte is e.
    sNoHistory = "\xa5\xd8\xab""e\xb7|\xad\xfb\xb5L\xbe\xfa\xa5v\xb8\xea\xae\xc6"; // 目前會員無歷史資料
    sNeedIdAndName = "\xbd\xd0\xbf\xe9\xa4J\xab\xc8\xa4\xe1\xb8\xea\xb0T, \xb7|\xad\xfb\xbds\xb8\xb9\xa4\xce\xa6W\xba\xd9\xac\xb0\xa5\xb2\xadn\xb8\xea\xb0T"; // 請輸入客戶資訊, 會員編號及名稱為必要資訊
    sNoImagesSaveAnyway = "\xa5\xd8\xab""e\xb5L\xc0\xcb\xb4\xfa\xb9\xcf,\xacO\xa7_\xa6s\xc0\xc9"; // 目前無檢測圖,是否存檔
    sIdExists = "\xb1z\xa9\xd2\xbf\xe9\xa4J\xaa\xba\xb7|\xad\xfb\xbds\xb8\xb9\xa4w\xb8g\xa6s\xa6""b,\xbd\xd0\xad\xab\xb7s\xbf\xe9\xa4J..."; // 您所輸入的會員編號已經存在,請重新輸入...
    sSaveOk = "\xb7|\xad\xfb\xb8\xea\xae\xc6\xc0x\xa6s\xa6\xa8\xa5\\"; // 會員資料儲存成功
    sSelectTwoImages = "\xbd\xd0\xbf\xef\xbe\xdc\xa4G\xb1i\xb9\xcf\xa4\xf9."; // 請選擇二張圖片.
    sBackupOk = "\xb8\xea\xae\xc6\xb3\xc6\xa5\xf7\xa6\xa8\xa5\\"; // 資料備份成功
    // Split twice after \xa6 because b is a hex digit. The line break is written \n\r, as in the
    // English text.
    sRestoreDirExists = "\xb1z\xadn\xa6^\xb4_\xaa\xba\xa5\xd8\xbf\xfd\xa4w\xb8g\xa6s\xa6""b,\xacO\xa7_\xc4~\xc4\xf2\xa6^\xb4_\xb1z\xaa\xba\xb8\xea\xae\xc6.\n\r\xa6p\xc4~\xc4\xf2\xa6^\xb4_,\xb1z\xad\xec\xa5\xbb\xb8\xea\xae\xc6\xb1N\xb7|\xacy\xa5\xa2."; // 您要回復的目錄已經存在,是否繼續回復您的資料.\n\r如繼續回復,您原本資料將會流失.
    sRestoreOk = "\xb8\xea\xae\xc6\xa6^\xb4_\xa6\xa8\xa5\\"; // 資料回復成功
    sBefore = "\xa8\xcf\xa5\xce\xab""e"; // 使用前
    sAfter = "\xa8\xcf\xa5\xce\xab\xe1"; // 使用後
    sDate = "\xc0\xcb\xb4\xfa\xa4\xe9\xb4\xc1"; // 檢測日期
    sExit = "\xb0h\xa5X\xb3n\xc5\xe9"; // 退出軟體
    sName = "\xa9m    \xa6W"; // 姓    名
    sId = "\xb7|\xad\xfb\xbds\xb8\xb9"; // 會員編號
    sTel = "\xb9q    \xb8\xdc"; // 電    話
    sAddr = "\xa6\xed    \xa7}"; // 住    址
    // The same split, here because d follows the escape.
    sClientQuery = "\xab\xc8\xa4\xe1\xac""d\xb8\xdf"; // 客戶查詢
    sComparison = "\xbcv\xb9\xb3\xa4\xf1\xb9\xef"; // 影像比對
    sHistory = "\xbd\xd5\xbe\\\xb8\xea\xae\xc6"; // 調閱資料
    sSave = "\xa6s    \xc0\xc9"; // 存    檔
    sDelete = "\xa7R    \xb0\xa3"; // 刪    除
    // Split after \xab again, for the e that follows.
    sBeforeItems = "\xa8\xcf\xa5\xce\xab""e\xa4\xf1\xb9\xef\xb6\xb5\xa5\xd8"; // 使用前比對項目
    sAfterItems = "\xa8\xcf\xa5\xce\xab\xe1\xa4\xf1\xb9\xef\xb6\xb5\xa5\xd8"; // 使用後比對項目
    sPicture1 = "\xb9\xcf\xa4@"; // 圖一
    sPicture2 = "\xb9\xcf\xa4G"; // 圖二
    sPicture3 = "\xb9\xcf\xa4T"; // 圖三
    sPicture4 = "\xb9\xcf\xa5|"; // 圖四
    sPicture5 = "\xb9\xcf\xa4\xad"; // 圖五
    sPicture6 = "\xb9\xcf\xa4\xbb"; // 圖六
    sCompare = "\xa4\xf1    \xb9\xef"; // 比    對
    sLeave = "\xc2\xf7    \xb6}"; // 離    開
    sHistoryData = "\xbe\xfa  \xa5v  \xb8\xea  \xae\xc6"; // 歷  史  資  料
    sRecords = "\xc0\xcb \xb4\xfa \xa4\xe9 \xb4\xc1"; // 檢 測 日 期
    sSearch = "\xac""d    \xb8\xdf"; // 查    詢
    sBackup = "\xb3\xc6  \xa5\xf7"; // 備  份
    sRestore = "\xc1\xd9  \xad\xec"; // 還  原
    sNothingToDelete = "\xa8S\xa6\xb3\xb8\xea\xae\xc6\xa5i\xb3Q\xa7R\xb0\xa3."; // 沒有資料可被刪除.
    // Ends in a colon and a space, as in the other two languages.
    sConfirmDeleteHistory = "\xb1z\xbdT\xa9w\xadn\xa7R\xb0\xa3\xbe\xfa\xa5v\xb8\xea\xae\xc6\xb6\xdc: "; // 您確定要刪除歷史資料嗎: 
    sDeleteDone = "\xa7R\xb0\xa3\xa6\xa8\xa5\\."; // 刪除成功.
    // The station's own texts beyond the table above.
    sNothingCaptured = "\xA8S\xA6\xB3\xA9\xE7\xA8\xEC\xB9\xCF\xB9\xB3: TAVO \xC0\xCB\xB4\xFA\xBE\xF7\xA8S\xA6\xB3\xB6\xC7\xA8\xD3\xA7Y\xAE\xC9\xBCv\xB9\xB3."; // 沒有拍到圖像: TAVO 檢測機沒有傳來即時影像.
    // Here the split is written as two literals with a space between them, "\xA6" "b". Adjacent
    // literals join at compile time into the same bytes as the ""-joined form.
    sTablesClosed = "\xAB\xC8\xA4\xE1\xB8\xEA\xAE\xC6\xAA\xED\xA8S\xA6\xB3\xB6}\xB1\xD2.\r\n\xBD\xD0\xA5\xFD\xB0\xF5\xA6\xE6\xA8t\xB2\xCE\xC1\xD9\xAD\xEC\xA7@\xB7~: \xA6" "b\xA4U\xA4\xE8\xAD\xB1\xAAO\xAB\xF6\xB7\xC6\xB9\xAB\xA5k\xC1\xE4, \xBF\xEF\xBE\xDC\xA1u\xC1\xD9  \xAD\xEC\xA1v."; // 客戶資料表沒有開啟.\r\n請先執行系統還原作業: 在下方面板按滑鼠右鍵, 選擇「還  原」.
    sActionFailed = "\xA7@\xB7~\xB5L\xAAk\xA7\xB9\xA6\xA8:"; // 作業無法完成:
    sBackupFailed = "\xB8\xEA\xAE\xC6\xB3\xC6\xA5\xF7\xA5\xA2\xB1\xD1:"; // 資料備份失敗:
    sRestoreFailed = "\xB8\xEA\xAE\xC6\xA6^\xB4_\xA5\xA2\xB1\xD1:"; // 資料回復失敗:
    sPicturesUnreadable = "\xA4U\xA6" "C\xB9\xCF\xA4\xF9\xB5L\xAAk\xC5\xE3\xA5\xDC:"; // 下列圖片無法顯示:
    sUnsavedPictures = "\xA5\xD8\xAB" "e\xAA\xBA\xC0\xCB\xB4\xFA\xB9\xCF\xA9|\xA5\xBC\xA6s\xC0\xC9.\r\n\xB1z\xBDT\xA9w\xADn\xA9\xF1\xB1\xF3\xB3o\xA8\xC7\xB9\xCF\xA4\xF9\xB6\xDC?"; // 目前的檢測圖尚未存檔.\r\n您確定要放棄這些圖片嗎?
    sFileNotWritten = "\xB5L\xAAk\xBCg\xA4J\xC0\xC9\xAE\xD7:"; // 無法寫入檔案:
    // Same order as the English routine: the report slots first, then codePage_.
    SetReportTexts(TextCodePage::Big5);
    codePage_ = TextCodePage::Big5;
}

// Fills every slot with GBK bytes, then switches codePage_ to Gbk.
void SetTextsSimplified()
{
    // The English text again. It is unchanged under GBK, whose single-byte range is ASCII, as in
    // Big5.
    sNoCaptureMachine = "cannot find any TAVO capture machine"; // cannot find any TAVO capture machine
    sCreateDirFailed = "\xcf\xb5\xcd\xb3\xb4\xed\xce\xf3! \xb2\xbb\xc4\xdc\xbd\xa8\xc1\xa2\xcf\xb5\xcd\xb3\xd7\xca\xc1\xcf\xc4\xbf\xc2\xbc,\xc7\xeb\xbc\xec\xb2\xe9\xd3\xb2\xc5\xcc\xca\xc7\xb7\xf1\xbb\xb9\xd3\xd0\xbf\xd5\xbc\xe4."; // 系统错误! 不能建立系统资料目录,请检查硬盘是否还有空间.
    sNoSystemData = "\xd5\xd2\xb2\xbb\xb5\xbd\xcf\xb5\xcd\xb3\xd7\xca\xc1\xcf,\xbb\xf2\xca\xc7\xcf\xb5\xcd\xb3\xd7\xca\xc1\xcf\xbf\xc9\xc4\xdc\xcb\xf0\xbb\xd9\r\n\xc7\xeb\xcf\xc8\xd6\xb4\xd0\xd0\xcf\xb5\xcd\xb3\xbb\xb9\xd4\xad\xd7\xf7\xd2\xb5"; // 找不到系统资料,或是系统资料可能损毁\r\n请先执行系统还原作业
    s3D = "3D"; // 3D
    sSaveAs = "Save As"; // Save As
    sPrevious = "\xc7\xb0  \xd2\xb3"; // 前  页
    sDescription = "\xbc\xd3\xc8\xeb\xcd\xbc\xcf\xf1\xcb\xb5\xc3\xf7"; // 加入图像说明
    sFreeze = "\xb6\xa8    \xb8\xf1"; // 定    格
    sLive = "\xc5\xc4    \xc9\xe3"; // 拍    摄
    sEnter = "\xc8\xb7    \xb6\xa8"; // 确    定
    sSelectPosition = "\xc7\xeb\xd1\xa1\xd4\xf1\xd2\xaa\xb4\xe6\xb7\xc5\xce\xbb\xd6\xc3."; // 请选择要存放位置.
    sNewClient = "\xd0\xc2\xbf\xcd\xbb\xa7"; // 新客户
    sOldClient = "\xbe\xc9\xbf\xcd\xbb\xa7"; // 旧客户
    sConfirmDeleteClient = "\xc4\xfa\xc8\xb7\xc8\xcf\xd2\xaa\xc9\xbe\xb3\xfd\xbf\xcd\xbb\xa7\xd7\xca\xc1\xcf\xc2\xf0?"; // 您确认要删除客户资料吗?
    sNoHistory = "\xc4\xbf\xc7\xb0\xbb\xe1\xd4\xb1\xce\xde\xc0\xfa\xca\xb7\xd7\xca\xc1\xcf"; // 目前会员无历史资料
    sNeedIdAndName = "\xc7\xeb\xca\xe4\xc8\xeb\xbf\xcd\xbb\xa7\xd0\xc5\xcf\xa2, \xbb\xe1\xd4\xb1\xb1\xe0\xba\xc5\xbc\xb0\xc3\xfb\xb3\xc6\xce\xaa\xb1\xd8\xd2\xaa\xd0\xc5\xcf\xa2"; // 请输入客户信息, 会员编号及名称为必要信息
    sNoImagesSaveAnyway = "\xc4\xbf\xc7\xb0\xce\xde\xbc\xec\xb2\xe2\xcd\xbc,\xca\xc7\xb7\xf1\xb4\xe6\xb5\xb5"; // 目前无检测图,是否存档
    sIdExists = "\xc4\xfa\xcb\xf9\xca\xe4\xc8\xeb\xb5\xc4\xbb\xe1\xd4\xb1\xb1\xe0\xba\xc5\xd2\xd1\xbe\xad\xb4\xe6\xd4\xda,\xc7\xeb\xd6\xd8\xd0\xc2\xca\xe4\xc8\xeb..."; // 您所输入的会员编号已经存在,请重新输入...
    sSaveOk = "\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xb4\xe6\xd6\xfc\xb3\xc9\xb9\xa6"; // 会员资料存贮成功
    sSelectTwoImages = "\xc7\xeb\xd1\xa1\xd4\xf1\xb6\xfe\xd5\xc5\xcd\xbc\xc6\xac."; // 请选择二张图片.
    sBackupOk = "\xd7\xca\xc1\xcf\xb1\xb8\xb7\xdd\xb3\xc9\xb9\xa6"; // 资料备份成功
    sRestoreDirExists = "\xc4\xfa\xd2\xaa\xbb\xd8\xb8\xb4\xb5\xc4\xc4\xbf\xc2\xbc\xd2\xd1\xbe\xad\xb4\xe6\xd4\xda,\xca\xc7\xb7\xf1\xbc\xcc\xd0\xf8\xbb\xd8\xb8\xb4\xc4\xfa\xb5\xc4\xd7\xca\xc1\xcf.\n\r\xc8\xe7\xbc\xcc\xd0\xf8\xbb\xd8\xb8\xb4,\xc4\xfa\xd4\xad\xb1\xbe\xd7\xca\xc1\xcf\xbd\xab\xbb\xe1\xc1\xf7\xca\xa7."; // 您要回复的目录已经存在,是否继续回复您的资料.\n\r如继续回复,您原本资料将会流失.
    sRestoreOk = "\xd7\xca\xc1\xcf\xbb\xd8\xb8\xb4\xb3\xc9\xb9\xa6"; // 资料回复成功
    sBefore = "\xca\xb9\xd3\xc3\xc7\xb0"; // 使用前
    sAfter = "\xca\xb9\xd3\xc3\xba\xf3"; // 使用后
    sDate = "\xbc\xec\xb2\xe2\xc8\xd5\xc6\xda"; // 检测日期
    sExit = "\xcd\xcb\xb3\xf6\xc8\xed\xbc\xfe"; // 退出软件
    sName = "\xd0\xd5    \xc3\xfb"; // 姓    名
    sId = "\xbb\xe1\xd4\xb1\xb1\xe0\xba\xc5"; // 会员编号
    sTel = "\xb5\xe7    \xbb\xb0"; // 电    话
    sAddr = "\xd7\xa1    \xd6\xb7"; // 住    址
    sClientQuery = "\xbf\xcd\xbb\xa7\xb2\xe9\xd1\xaf"; // 客户查询
    sComparison = "\xd3\xb0\xcf\xf1\xb1\xc8\xb6\xd4"; // 影像比对
    sHistory = "\xb5\xf7\xd4\xc4\xd7\xca\xc1\xcf"; // 调阅资料
    sSave = "\xb4\xe6    \xb5\xb5"; // 存    档
    sDelete = "\xc9\xbe    \xb3\xfd"; // 删    除
    sBeforeItems = "\xca\xb9\xd3\xc3\xc7\xb0\xb1\xc8\xb6\xd4\xcf\xee\xc4\xbf"; // 使用前比对项目
    sAfterItems = "\xca\xb9\xd3\xc3\xba\xf3\xb1\xc8\xb6\xd4\xcf\xee\xc4\xbf"; // 使用后比对项目
    sPicture1 = "\xcd\xbc\xd2\xbb"; // 图一
    sPicture2 = "\xcd\xbc\xb6\xfe"; // 图二
    sPicture3 = "\xcd\xbc\xc8\xfd"; // 图三
    sPicture4 = "\xcd\xbc\xcb\xc4"; // 图四
    sPicture5 = "\xcd\xbc\xce\xe5"; // 图五
    sPicture6 = "\xcd\xbc\xc1\xf9"; // 图六
    sCompare = "\xb1\xc8    \xb6\xd4"; // 比    对
    sLeave = "\xc0\xeb    \xbf\xaa"; // 离    开
    sHistoryData = "\xc0\xfa  \xca\xb7  \xd7\xca  \xc1\xcf"; // 历  史  资  料
    sRecords = "\xbc\xec \xb2\xe2 \xc8\xd5 \xc6\xda"; // 检 测 日 期
    sSearch = "\xb2\xe9    \xd1\xaf"; // 查    询
    sBackup = "\xb1\xb8  \xb7\xdd"; // 备  份
    sRestore = "\xbb\xb9  \xd4\xad"; // 还  原
    sNothingToDelete = "\xc3\xbb\xd3\xd0\xd7\xca\xc1\xcf\xbf\xc9\xb1\xbb\xc9\xbe\xb3\xfd."; // 没有资料可被删除.
    sConfirmDeleteHistory = "\xc4\xfa\xc8\xb7\xb6\xa8\xd2\xaa\xc9\xbe\xb3\xfd\xc0\xfa\xca\xb7\xd7\xca\xc1\xcf\xc2\xf0: "; // 您确定要删除历史资料吗: 
    sDeleteDone = "\xc9\xbe\xb3\xfd\xb3\xc9\xb9\xa6."; // 删除成功.
    // The station's own texts beyond the table above.
    sNothingCaptured = "\xC3\xBB\xD3\xD0\xC5\xC4\xB5\xBD\xCD\xBC\xCF\xF1: TAVO \xBC\xEC\xB2\xE2\xBB\xFA\xC3\xBB\xD3\xD0\xB4\xAB\xC0\xB4\xCA\xB5\xCA\xB1\xD3\xB0\xCF\xF1."; // 没有拍到图像: TAVO 检测机没有传来实时影像.
    sTablesClosed = "\xBF\xCD\xBB\xA7\xD7\xCA\xC1\xCF\xB1\xED\xC3\xBB\xD3\xD0\xBF\xAA\xC6\xF4.\r\n\xC7\xEB\xCF\xC8\xD6\xB4\xD0\xD0\xCF\xB5\xCD\xB3\xBB\xB9\xD4\xAD\xD7\xF7\xD2\xB5: \xD4\xDA\xCF\xC2\xB7\xBD\xC3\xE6\xB0\xE5\xB0\xB4\xCA\xF3\xB1\xEA\xD3\xD2\xBC\xFC, \xD1\xA1\xD4\xF1\xA1\xB0\xBB\xB9  \xD4\xAD\xA1\xB1."; // 客户资料表没有开启.\r\n请先执行系统还原作业: 在下方面板按鼠标右键, 选择“还  原”.
    sActionFailed = "\xD7\xF7\xD2\xB5\xCE\xDE\xB7\xA8\xCD\xEA\xB3\xC9:"; // 作业无法完成:
    sBackupFailed = "\xD7\xCA\xC1\xCF\xB1\xB8\xB7\xDD\xCA\xA7\xB0\xDC:"; // 资料备份失败:
    sRestoreFailed = "\xD7\xCA\xC1\xCF\xBB\xD8\xB8\xB4\xCA\xA7\xB0\xDC:"; // 资料回复失败:
    sPicturesUnreadable = "\xCF\xC2\xC1\xD0\xCD\xBC\xC6\xAC\xCE\xDE\xB7\xA8\xCF\xD4\xCA\xBE:"; // 下列图片无法显示:
    sUnsavedPictures = "\xC4\xBF\xC7\xB0\xB5\xC4\xBC\xEC\xB2\xE2\xCD\xBC\xC9\xD0\xCE\xB4\xB4\xE6\xB5\xB5.\r\n\xC4\xFA\xC8\xB7\xB6\xA8\xD2\xAA\xB7\xC5\xC6\xFA\xD5\xE2\xD0\xA9\xCD\xBC\xC6\xAC\xC2\xF0?"; // 目前的检测图尚未存档.\r\n您确定要放弃这些图片吗?
    sFileNotWritten = "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE:"; // 无法写入文件:
    SetReportTexts(TextCodePage::Gbk);
    codePage_ = TextCodePage::Gbk;
}

// ---- Texts added with the camera's own features. ----

const LanguageText sMachineAway = {
    "\xc4\xe1\xbcv\xbe\xf7\xa5\xbc\xb3s\xb1\xb5.\n\xad\xab\xb7s\xb4\xa1\xa4W\xab\xe1\xa7Y\xae\xc9\xbcv\xb9\xb3\xb7|\xa6\xdb\xb0\xca\xab\xec\xb4_.", // 攝影機未連接.\n重新插上後即時影像會自動恢復.
    "\xc9\xe3\xd3\xb0\xbb\xfa\xce\xb4\xc1\xac\xbd\xd3.\n\xd6\xd8\xd0\xc2\xb2\xe5\xc9\xcf\xba\xf3\xca\xb5\xca\xb1\xd3\xb0\xcf\xf1\xbb\xe1\xd7\xd4\xb6\xaf\xbb\xd6\xb8\xb4.", // 摄影机未连接.\n重新插上后实时影像会自动恢复.
    "The capture machine is not connected.\nThe live picture comes back when it is plugged in again."};
// Each LanguageText holds a Big5, a GBK and an ASCII spelling at once, and DisplayText picks one
// by codePage_. Unlike the std::string slots, these need no Set routine and follow a language
// change as soon as codePage_ changes. Here every Chinese byte is written as an escape, which
// gives the same bytes as letters would.
const LanguageText sNoPictureFromMachine = {
    "\xc4\xe1\xbc\x76\xbe\xf7\xa8\x53\xa6\xb3\xb6\xc7\xa8\xd3\xbc\x76\xb9\xb3.\n\xa7\x59\xae\xc9\xbc\x76\xb9\xb3\xab\xec\xb4\x5f\xab\xe1\xb7\x7c\xa6\xdb\xb0\xca\xc5\xe3\xa5\xdc.", // 攝影機沒有傳來影像.\n即時影像恢復後會自動顯示.
    "\xc9\xe3\xd3\xb0\xbb\xfa\xc3\xbb\xd3\xd0\xb4\xab\xc0\xb4\xd3\xb0\xcf\xf1.\n\xca\xb5\xca\xb1\xd3\xb0\xcf\xf1\xbb\xd6\xb8\xb4\xba\xf3\xbb\xe1\xd7\xd4\xb6\xaf\xcf\xd4\xca\xbe.", // 摄影机没有传来影像.\n实时影像恢复后会自动显示.
    "No picture from the capture machine.\nThe live picture comes back by itself when it sends again."};
// Pairs with sLiveNotRestarted: the two texts share their opening and differ only in whether the
// live picture was started again.
const LanguageText sLiveRestarted = {
    "\xc4\xe1\xbcv\xbe\xf7\xb5o\xa5\xcd\xbf\xf9\xbb~, \xa7Y\xae\xc9\xbcv\xb9\xb3\xa4w\xa4\xa4\xc2_\xa8\xc3\xad\xab\xb7s\xb1\xd2\xb0\xca.", // 攝影機發生錯誤, 即時影像已中斷並重新啟動.
    "\xc9\xe3\xd3\xb0\xbb\xfa\xb7\xa2\xc9\xfa\xb4\xed\xce\xf3, \xca\xb5\xca\xb1\xd3\xb0\xcf\xf1\xd2\xd1\xd6\xd0\xb6\xcf\xb2\xa2\xd6\xd8\xd0\xc2\xc6\xf4\xb6\xaf.", // 摄影机发生错误, 实时影像已中断并重新启动.
    "The live picture stopped because of a camera error. It has been started again."};
// The Big5 spelling splits after \xa5 because B is a hex digit.
const LanguageText sLiveNotRestarted = {
    "\xc4\xe1\xbcv\xbe\xf7\xb5o\xa5\xcd\xbf\xf9\xbb~, \xa7Y\xae\xc9\xbcv\xb9\xb3\xa4w\xa4\xa4\xc2_\xa5""B\xb5L\xaak\xad\xab\xb7s\xb1\xd2\xb0\xca.", // 攝影機發生錯誤, 即時影像已中斷且無法重新啟動.
    "\xc9\xe3\xd3\xb0\xbb\xfa\xb7\xa2\xc9\xfa\xb4\xed\xce\xf3, \xca\xb5\xca\xb1\xd3\xb0\xcf\xf1\xd2\xd1\xd6\xd0\xb6\xcf\xc7\xd2\xce\xde\xb7\xa8\xd6\xd8\xd0\xc2\xc6\xf4\xb6\xaf.", // 摄影机发生错误, 实时影像已中断且无法重新启动.
    "The live picture stopped because of a camera error and could not be started again."};
const LanguageText sCameraSettings = {
    "\xc4\xe1\xbcv\xbe\xf7\xb3]\xa9w", // 攝影機設定
    "\xc9\xe3\xd3\xb0\xbb\xfa\xc9\xe8\xb6\xa8", // 摄影机设定
    "Camera settings"};
const LanguageText sDefaults = {
    "\xb9w\xb3]\xad\xc8", // 預設值
    "\xc4\xac\xc8\xcf\xd6\xb5", // 默认值
    "Defaults"};
const LanguageText sControlNeedsManual = {
    "\xa6\xdb\xb0\xca\xb3]\xa9w\xb6}\xb1\xd2\xae\xc9\xb5L\xaak\xbd\xd5\xbe\xe3", // 自動設定開啟時無法調整
    "\xd7\xd4\xb6\xaf\xc9\xe8\xb6\xa8\xbf\xaa\xc6\xf4\xca\xb1\xce\xde\xb7\xa8\xb5\xf7\xd5\xfb", // 自动设定开启时无法调整
    "Not taken while its automatic setting is on"};
const LanguageText sControlRefused = {
    "\xc4\xe1\xbcv\xbe\xf7\xa4\xa3\xb1\xb5\xa8\xfc\xa6\xb9\xbc\xc6\xad\xc8", // 攝影機不接受此數值
    "\xc9\xe3\xd3\xb0\xbb\xfa\xb2\xbb\xbd\xd3\xca\xdc\xb4\xcb\xca\xfd\xd6\xb5", // 摄影机不接受此数值
    "The camera did not take this value"};
// The Big5 spelling splits after \xa6 for the A that follows.
const LanguageText sControlBusy = {
    "\xc4\xe1\xbcv\xbe\xf7\xa6\xa3\xb8L\xa4\xa4, \xbd\xd0\xa6""A\xb8\xd5\xa4@\xa6\xb8", // 攝影機忙碌中, 請再試一次
    "\xc9\xe3\xd3\xb0\xbb\xfa\xc3\xa6\xc2\xb5\xd6\xd0, \xc7\xeb\xd4\xd9\xca\xd4\xd2\xbb\xb4\xce", // 摄影机忙碌中, 请再试一次
    "The camera is busy, please try again"};
// The Big5 spelling splits after \xab for the e that follows.
const LanguageText sNoCameraSettings = {
    "\xc4\xe1\xbcv\xbe\xf7\xa5\xd8\xab""e\xa8S\xa6\xb3\xa5i\xbd\xd5\xbe\xe3\xaa\xba\xb3]\xa9w.", // 攝影機目前沒有可調整的設定.
    "\xc9\xe3\xd3\xb0\xbb\xfa\xc4\xbf\xc7\xb0\xc3\xbb\xd3\xd0\xbf\xc9\xb5\xf7\xd5\xfb\xb5\xc4\xc9\xe8\xb6\xa8.", // 摄影机目前没有可调整的设定.
    "The capture machine offers no settings now."};

const LanguageText sClose = {
    "\xc3\xf6\xb3\xac", // 關閉
    "\xb9\xd8\xb1\xd5", // 关闭
    "Close"};
const LanguageText sDefaultsQuestion = {
    "\xb1N\xa9\xd2\xa6\xb3\xc4\xe1\xbcv\xbe\xf7\xb3]\xa9w\xab\xec\xb4_\xac\xb0\xb9w\xb3]\xad\xc8, \xa8\xc3\xb2M\xb0\xa3\xa4w\xc0x\xa6s\xaa\xba\xb3]\xa9w\xb6\xdc?", // 將所有攝影機設定恢復為預設值, 並清除已儲存的設定嗎?
    "\xbd\xab\xcb\xf9\xd3\xd0\xc9\xe3\xd3\xb0\xbb\xfa\xc9\xe8\xb6\xa8\xbb\xd6\xb8\xb4\xce\xaa\xc4\xac\xc8\xcf\xd6\xb5, \xb2\xa2\xc7\xe5\xb3\xfd\xd2\xd1\xb4\xa2\xb4\xe6\xb5\xc4\xc9\xe8\xb6\xa8\xc2\xf0?", // 将所有摄影机设定恢复为默认值, 并清除已储存的设定吗?
    "Set every camera setting back to the camera's default and forget the stored values?"};
const LanguageText sCameraChoice = {
    "\xa8\xcf\xa5\xce\xaa\xba\xc4\xe1\xbcv\xbe\xf7", // 使用的攝影機
    "\xca\xb9\xd3\xc3\xb5\xc4\xc9\xe3\xd3\xb0\xbb\xfa", // 使用的摄影机
    "Camera in use"};
const LanguageText sLockForClient = {
    "\xac\xb0\xa6\xb9\xab\xc8\xa4\xe1\xc2\xea\xa9w\xb3]\xa9w", // 為此客戶鎖定設定
    "\xce\xaa\xb4\xcb\xbf\xcd\xbb\xa7\xcb\xf8\xb6\xa8\xc9\xe8\xb6\xa8", // 为此客户锁定设定
    "Lock for this client"};
// The Big5 spelling splits after \xc3 because C is a hex digit. The same split appears in
// sAutomaticOn below.
const LanguageText sSettingsDiffer = {
    "\xaa`\xb7N: \xa8\xe2\xb1i\xbcv\xb9\xb3\xaa\xba\xc4\xe1\xbcv\xbe\xf7\xb3]\xa9w\xa4\xa3\xa6P, \xabG\xab\xd7\xbbP\xc3""C\xa6\xe2\xa4\xa3\xaf\xe0\xaa\xbd\xb1\xb5\xa4\xf1\xb8\xfb.", // 注意: 兩張影像的攝影機設定不同, 亮度與顏色不能直接比較.
    "\xd7\xa2\xd2\xe2: \xc1\xbd\xd5\xc5\xd3\xb0\xcf\xf1\xb5\xc4\xc9\xe3\xd3\xb0\xbb\xfa\xc9\xe8\xb6\xa8\xb2\xbb\xcd\xac, \xc1\xc1\xb6\xc8\xd3\xeb\xd1\xd5\xc9\xab\xb2\xbb\xc4\xdc\xd6\xb1\xbd\xd3\xb1\xc8\xbd\xcf.", // 注意: 两张影像的摄影机设定不同, 亮度与颜色不能直接比较.
    "Note: the two pictures were taken with different camera settings; brightness and colour do not compare."};
const LanguageText sAutomaticOn = {
    "\xaa`\xb7N: \xa9\xe7\xc4\xe1\xae\xc9\xa6\xdb\xb0\xca\xc3n\xa5\xfa\xa9\xce\xa6\xdb\xb0\xca\xa5\xd5\xa5\xad\xbf\xc5\xb6}\xb1\xd2, \xabG\xab\xd7\xbbP\xc3""C\xa6\xe2\xa5i\xaf\xe0\xa4\xa3\xa6P.", // 注意: 拍攝時自動曝光或自動白平衡開啟, 亮度與顏色可能不同.
    "\xd7\xa2\xd2\xe2: \xc5\xc4\xc9\xe3\xca\xb1\xd7\xd4\xb6\xaf\xc6\xd8\xb9\xe2\xbb\xf2\xd7\xd4\xb6\xaf\xb0\xd7\xc6\xbd\xba\xe2\xbf\xaa\xc6\xf4, \xc1\xc1\xb6\xc8\xd3\xeb\xd1\xd5\xc9\xab\xbf\xc9\xc4\xdc\xb2\xbb\xcd\xac.", // 注意: 拍摄时自动曝光或自动白平衡开启, 亮度与颜色可能不同.
    "Note: automatic exposure or white balance was on; brightness and colour may differ."};

// ---- Recording a clip of the live picture into a slot. ----

const LanguageText sRecord = {
    "\xbf\xfd    \xbcv", // 錄    影
    "\xc2\xbc    \xd3\xb0", // 录    影
    "Record"};
// The key in parentheses is ASCII inside the Chinese spellings too, so it reads the same in every
// language.
const LanguageText sTipRecord = {
    "\xbf\xfd\xa4U\xa7Y\xae\xc9\xbcv\xb9\xb3\xaa\xba\xb5u\xa4\xf9 (F6)", // 錄下即時影像的短片 (F6)
    "\xc2\xbc\xcf\xc2\xca\xb5\xca\xb1\xd3\xb0\xcf\xf1\xb5\xc4\xb6\xcc\xc6\xac (F6)", // 录下实时影像的短片 (F6)
    "Record a clip of the live picture (F6)"};
// %1 is ASCII in every spelling, so it survives decoding unchanged and can be filled in on the
// decoded QString. For example, 12 gives Stop 12 s in English.
const LanguageText sStopRecording = {
    "\xb0\xb1\xa4\xee %1 \xac\xed", // 停止 %1 秒
    "\xcd\xa3\xd6\xb9 %1 \xc3\xeb", // 停止 %1 秒
    "Stop %1 s"};
// Names the same F6 as the Record tip. The Big5 spelling splits after \xa6 and \xaf for the b and
// d that follow.
const LanguageText sTipStopRecording = {
    "\xb2{\xa6""b\xb0\xb1\xa4\xee\xbf\xfd\xbcv\xa8\xc3\xabO\xaf""d\xa4w\xbf\xfd\xaa\xba\xb3\xa1\xa4\xc0 (F6)", // 現在停止錄影並保留已錄的部分 (F6)
    "\xcf\xd6\xd4\xda\xcd\xa3\xd6\xb9\xc2\xbc\xd3\xb0\xb2\xa2\xb1\xa3\xc1\xf4\xd2\xd1\xc2\xbc\xb5\xc4\xb2\xbf\xb7\xd6 (F6)", // 现在停止录影并保留已录的部分 (F6)
    "Stop recording now and keep what was recorded (F6)"};
const LanguageText sLoop = {
    "\xb4`\xc0\xf4", // 循環
    "\xd1\xad\xbb\xb7", // 循环
    "Loop"};
const LanguageText sRecordFailed = {
    "\xb5u\xa4\xf9\xbf\xfd\xbcv\xa5\xa2\xb1\xd1", // 短片錄影失敗
    "\xb6\xcc\xc6\xac\xc2\xbc\xd3\xb0\xca\xa7\xb0\xdc", // 短片录影失败
    "The clip could not be recorded"};

// ---- Measuring the flow of a clip. ----

const LanguageText sMeasureFlow = {
    "\xb4\xfa\xb6q\xa6\xe5\xacy", // 測量血流
    "\xb2\xe2\xc1\xbf\xd1\xaa\xc1\xf7", // 测量血流
    "Measure flow"};
// The English spelling ends in three full stops, where the other two use their code page's
// ellipsis character, since ASCII has none.
const LanguageText sMeasuringFlow = {
    "\xa5\xbf\xa6""b\xb4\xfa\xb6q\xa6\xe5\xacy\xa1K", // 正在測量血流…
    "\xd5\xfd\xd4\xda\xb2\xe2\xc1\xbf\xd1\xaa\xc1\xf7\xa1\xad", // 正在测量血流…
    "Measuring the flow..."};
const LanguageText sFlowVelocity = {
    "\xa6\xe5\xacy\xb3t\xab\xd7", // 血流速度
    "\xd1\xaa\xc1\xf7\xcb\xd9\xb6\xc8", // 血流速度
    "Flow velocity"};
// %1 takes a loop number. Like every placeholder in these texts, it is plain ASCII in each
// spelling.
const LanguageText sFlowLoop = {
    "\xba\xde\xd7\xb5 %1", // 管袢 %1
    "\xb9\xdc\xf1\xc8 %1", // 管袢 %1
    "Loop %1"};
const LanguageText sArterialLimb = {
    "\xb0\xca\xaf\xdf\xba\xdd", // 動脈端
    "\xb6\xaf\xc2\xf6\xb6\xcb", // 动脉端
    "arterial"};
const LanguageText sVenousLimb = {
    "\xc0R\xaf\xdf\xba\xdd", // 靜脈端
    "\xbe\xb2\xc2\xf6\xb6\xcb", // 静脉端
    "venous"};
const LanguageText sConfidence = {
    "\xa5i\xabH\xab\xd7", // 可信度
    "\xbf\xc9\xd0\xc5\xb6\xc8", // 可信度
    "confidence"};
const LanguageText sFlowStops = {
    "\xa6\xe5\xacy\xb0\xb1\xb9y", // 血流停頓
    "\xd1\xaa\xc1\xf7\xcd\xa3\xb6\xd9", // 血流停顿
    "Flow stops"};
// The Big5 spelling splits after \xb0 because f is a hex digit.
const LanguageText sFlowReverses = {
    "\xa6\xe5\xacy\xb0""f\xc2\xe0", // 血流逆轉
    "\xd1\xaa\xc1\xf7\xc4\xe6\xd7\xaa", // 血流逆转
    "Flow reverses"};
const LanguageText sYes = {
    "\xa6\xb3", // 有
    "\xd3\xd0", // 有
    "yes"};
const LanguageText sNo = {
    "\xb5L", // 無
    "\xce\xde", // 无
    "no"};
// The four flow refusal texts are lower-case fragments in English. FlowRefusalDisplayText returns
// them alone, or, for sFlowNoLoops, with a picture refusal added in parentheses.
const LanguageText sFlowNoClip = {
    "\xb5u\xa4\xf9\xaa\xba\xa7\xb9\xbe\xe3\xb5""e\xad\xb1\xa4\xd3\xa4\xd6", // 短片的完整畫面太少
    "\xb6\xcc\xc6\xac\xb5\xc4\xcd\xea\xd5\xfb\xbb\xad\xc3\xe6\xcc\xab\xc9\xd9", // 短片的完整画面太少
    "the clip has too few whole frames"};
const LanguageText sFlowMoves = {
    "\xb5""e\xad\xb1\xb2\xbe\xb0\xca\xa4\xd3\xa6h", // 畫面移動太多
    "\xbb\xad\xc3\xe6\xd2\xc6\xb6\xaf\xcc\xab\xb6\xe0", // 画面移动太多
    "the picture moves too much"};
const LanguageText sFlowNoLoops = {
    "\xb5""e\xad\xb1\xa4\xa4\xa8S\xa6\xb3\xa5i\xb0l\xc2\xdc\xaa\xba\xba\xde\xd7\xb5", // 畫面中沒有可追蹤的管袢
    "\xbb\xad\xc3\xe6\xd6\xd0\xc3\xbb\xd3\xd0\xbf\xc9\xd7\xb7\xd7\xd9\xb5\xc4\xb9\xdc\xf1\xc8", // 画面中没有可追踪的管袢
    "the picture shows no loops to follow"};
const LanguageText sFlowNoFlow = {
    "\xa8S\xa6\xb3\xa5i\xb0l\xc2\xdc\xa6\xe5\xacy\xaa\xba\xba\xde\xae|", // 沒有可追蹤血流的管徑
    "\xc3\xbb\xd3\xd0\xbf\xc9\xd7\xb7\xd7\xd9\xd1\xaa\xc1\xf7\xb5\xc4\xb9\xdc\xbe\xb6", // 没有可追踪血流的管径
    "no limb shows a flow that can be followed"};
// Two ASCII placeholders in each spelling. For example, 2 and 5 give Measuring clip 2 of 5 in
// English.
const LanguageText sMeasuringClips = {
    "\xa5\xbf\xa6""b\xb4\xfa\xb6q\xb5u\xa4\xf9 %1 / %2", // 正在測量短片 %1 / %2
    "\xd5\xfd\xd4\xda\xb2\xe2\xc1\xbf\xb6\xcc\xc6\xac %1 / %2", // 正在测量短片 %1 / %2
    "Measuring clip %1 of %2"};

// ---- Tooltips of the main window's buttons, with the key that does the same. ----

const LanguageText sTipFreeze = {
    "\xa9w\xae\xe6\xa7Y\xae\xc9\xbcv\xb9\xb3 (Enter)", // 定格即時影像 (Enter)
    "\xb6\xa8\xb8\xf1\xca\xb5\xca\xb1\xd3\xb0\xcf\xf1 (Enter)", // 定格实时影像 (Enter)
    "Freeze the live picture (Enter)"};
// Of the button tips in this group, only Freeze and this one name a key, in ASCII parentheses.
const LanguageText sTipLive = {
    "\xa6^\xa8\xec\xa7Y\xae\xc9\xbcv\xb9\xb3 (F5)", // 回到即時影像 (F5)
    "\xbb\xd8\xb5\xbd\xca\xb5\xca\xb1\xd3\xb0\xcf\xf1 (F5)", // 回到实时影像 (F5)
    "Back to the live picture (F5)"};
const LanguageText sTipEnter = {
    "\xb1N\xa9w\xae\xe6\xbcv\xb9\xb3\xa6s\xa9\xf1\xa8\xec\xbf\xef\xbe\xdc\xaa\xba\xa6\xec\xb8m", // 將定格影像存放到選擇的位置
    "\xbd\xab\xb6\xa8\xb8\xf1\xd3\xb0\xcf\xf1\xb4\xe6\xb7\xc5\xb5\xbd\xd1\xa1\xd4\xf1\xb5\xc4\xce\xbb\xd6\xc3", // 将定格影像存放到选择的位置
    "Put the frozen picture into the chosen slot"};
const LanguageText sTipExit = {
    "\xc3\xf6\xb3\xac\xa5\xbb\xa8t\xb2\xce", // 關閉本系統
    "\xb9\xd8\xb1\xd5\xb1\xbe\xcf\xb5\xcd\xb3", // 关闭本系统
    "Close the station"};
const LanguageText sTipNewClient = {
    "\xab\xd8\xa5\xdf\xb7s\xab\xc8\xa4\xe1", // 建立新客戶
    "\xbd\xa8\xc1\xa2\xd0\xc2\xbf\xcd\xbb\xa7", // 建立新客户
    "Start a new client"};
// The Big5 spelling splits after \xac for the d that follows.
const LanguageText sTipClientQuery = {
    "\xa8\xcc\xb7|\xad\xfb\xbds\xb8\xb9\xa9\xce\xa9m\xa6W\xac""d\xb8\xdf\xab\xc8\xa4\xe1", // 依會員編號或姓名查詢客戶
    "\xd2\xc0\xbb\xe1\xd4\xb1\xb1\xe0\xba\xc5\xbb\xf2\xd0\xd5\xc3\xfb\xb2\xe9\xd1\xaf\xbf\xcd\xbb\xa7", // 依会员编号或姓名查询客户
    "Find a client by member number or name"};
const LanguageText sTipComparison = {
    "\xa4\xf1\xb9\xef\xa6\xb9\xab\xc8\xa4\xe1\xa8\xe2\xa4\xd1\xaa\xba\xbcv\xb9\xb3", // 比對此客戶兩天的影像
    "\xb1\xc8\xb6\xd4\xb4\xcb\xbf\xcd\xbb\xa7\xc1\xbd\xcc\xec\xb5\xc4\xd3\xb0\xcf\xf1", // 比对此客户两天的影像
    "Compare pictures of two days of this client"};
const LanguageText sTipHistory = {
    "\xbd\xd5\xbe\\\xa6\xb9\xab\xc8\xa4\xe1\xa5H\xa9\xb9\xaa\xba\xc0\xcb\xb4\xfa\xb8\xea\xae\xc6", // 調閱此客戶以往的檢測資料
    "\xb5\xf7\xd4\xc4\xb4\xcb\xbf\xcd\xbb\xa7\xd2\xd4\xcd\xf9\xb5\xc4\xbc\xec\xb2\xe2\xd7\xca\xc1\xcf", // 调阅此客户以往的检测资料
    "Show this client's earlier days"};
const LanguageText sTipSave = {
    "\xc0x\xa6s\xab\xc8\xa4\xe1\xb8\xea\xae\xc6\xa4\xce\xa6U\xa6\xec\xb8m\xaa\xba\xbcv\xb9\xb3", // 儲存客戶資料及各位置的影像
    "\xb4\xa2\xb4\xe6\xbf\xcd\xbb\xa7\xd7\xca\xc1\xcf\xbc\xb0\xb8\xf7\xce\xbb\xd6\xc3\xb5\xc4\xd3\xb0\xcf\xf1", // 储存客户资料及各位置的影像
    "Save the client and the pictures in the slots"};
const LanguageText sTipDelete = {
    "\xa7R\xb0\xa3\xa6\xb9\xab\xc8\xa4\xe1\xa4\xce\xa8\xe4\xa9\xd2\xa6\xb3\xbcv\xb9\xb3", // 刪除此客戶及其所有影像
    "\xc9\xbe\xb3\xfd\xb4\xcb\xbf\xcd\xbb\xa7\xbc\xb0\xc6\xe4\xcb\xf9\xd3\xd0\xd3\xb0\xcf\xf1", // 删除此客户及其所有影像
    "Delete this client and all of their pictures"};

// ---- Texts of the record store shared by several stations. ----

const LanguageText sServerAway = {
    "\xb5L\xaak\xb3s\xbdu\xa8\xec\xb7|\xad\xfb\xb8\xea\xae\xc6\xa6\xf8\xaa""A\xbe\xb9.\n\xadn\xa6""A\xb8\xd5\xa4@\xa6\xb8\xb6\xdc?", // 無法連線到會員資料伺服器.\n要再試一次嗎?
    "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3\xb5\xbd\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xb7\xfe\xce\xf1\xc6\xf7.\n\xd2\xaa\xd4\xd9\xca\xd4\xd2\xbb\xb4\xce\xc2\xf0?", // 无法连接到会员资料服务器.\n要再试一次吗?
    "The record server cannot be reached.\nTry again?"};
// Unlike sServerAway, which ends in a question, this text only informs: nothing was changed, and
// the station connects again by itself.
const LanguageText sServerLost = {
    "\xb5L\xaak\xb3s\xbdu\xa8\xec\xb7|\xad\xfb\xb8\xea\xae\xc6\xa6\xf8\xaa""A\xbe\xb9, \xb8\xea\xae\xc6\xa5\xbc\xc5\xdc\xa7\xf3. \xa6\xf8\xaa""A\xbe\xb9\xab\xec\xb4_\xab\xe1\xb7|\xa6\xdb\xb0\xca\xad\xab\xb7s\xb3s\xbdu.", // 無法連線到會員資料伺服器, 資料未變更. 伺服器恢復後會自動重新連線.
    "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3\xb5\xbd\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xb7\xfe\xce\xf1\xc6\xf7, \xd7\xca\xc1\xcf\xce\xb4\xb1\xe4\xb8\xfc. \xb7\xfe\xce\xf1\xc6\xf7\xbb\xd6\xb8\xb4\xba\xf3\xbb\xe1\xd7\xd4\xb6\xaf\xd6\xd8\xd0\xc2\xc1\xac\xbd\xd3.", // 无法连接到会员资料服务器, 资料未变更. 服务器恢复后会自动重新连接.
    "The record server cannot be reached; nothing was changed. The station connects again by itself when the server is back."};
const LanguageText sClientChangedElsewhere = {
    "\xa6\xb9\xb7|\xad\xfb\xb8\xea\xae\xc6\xa4w\xa6""b\xa8\xe4\xa5L\xa4u\xa7@\xaf\xb8\xad\xd7\xa7\xef, \xa5\xbb\xa6\xb8\xa5\xbc\xc0x\xa6s. \xbd\xd0\xad\xab\xb7s\xb8\xfc\xa4J\xa6\xb9\xb7|\xad\xfb.", // 此會員資料已在其他工作站修改, 本次未儲存. 請重新載入此會員.
    "\xb4\xcb\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xd2\xd1\xd4\xda\xc6\xe4\xcb\xfb\xb9\xa4\xd7\xf7\xd5\xbe\xd0\xde\xb8\xc4, \xb1\xbe\xb4\xce\xce\xb4\xb4\xa2\xb4\xe6. \xc7\xeb\xd6\xd8\xd0\xc2\xd4\xd8\xc8\xeb\xb4\xcb\xbb\xe1\xd4\xb1.", // 此会员资料已在其他工作站修改, 本次未储存. 请重新载入此会员.
    "This client was changed at another station since it was loaded; nothing was saved. Please load the client again."};
const LanguageText sClientDeletedElsewhere = {
    "\xa6\xb9\xb7|\xad\xfb\xb8\xea\xae\xc6\xa4w\xa6""b\xa8\xe4\xa5L\xa4u\xa7@\xaf\xb8\xa7R\xb0\xa3, \xa5\xbb\xa6\xb8\xa5\xbc\xc0x\xa6s.", // 此會員資料已在其他工作站刪除, 本次未儲存.
    "\xb4\xcb\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xd2\xd1\xd4\xda\xc6\xe4\xcb\xfb\xb9\xa4\xd7\xf7\xd5\xbe\xc9\xbe\xb3\xfd, \xb1\xbe\xb4\xce\xce\xb4\xb4\xa2\xb4\xe6.", // 此会员资料已在其他工作站删除, 本次未储存.
    "This client was deleted at another station since it was loaded; nothing was saved."};
// The English spelling says more than the Chinese ones: it names the server kind and a README,
// which they leave out.
const LanguageText sBackupOnServer = {
    "\xb7|\xad\xfb\xb8\xea\xae\xc6\xa6s\xa9\xf1\xa6""b\xa6@\xa5\xce\xaa\xba\xb8\xea\xae\xc6\xa6\xf8\xaa""A\xbe\xb9\xa4W, \xb3\xc6\xa5\xf7\xbbP\xc1\xd9\xad\xec\xbd\xd0\xa6""b\xa6\xf8\xaa""A\xbe\xb9\xa4W\xb6i\xa6\xe6.", // 會員資料存放在共用的資料伺服器上, 備份與還原請在伺服器上進行.
    "\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xb4\xe6\xb7\xc5\xd4\xda\xb9\xb2\xcf\xed\xb5\xc4\xd7\xca\xc1\xcf\xb7\xfe\xce\xf1\xc6\xf7\xc9\xcf, \xb1\xb8\xb7\xdd\xd3\xeb\xbb\xb9\xd4\xad\xc7\xeb\xd4\xda\xb7\xfe\xce\xf1\xc6\xf7\xc9\xcf\xbd\xf8\xd0\xd0.", // 会员资料存放在共享的资料服务器上, 备份与还原请在服务器上进行.
    "The client records are kept on a shared PostgreSQL server: backups and restores are made on the server (see the README)."};
// Ends in a colon in all three spellings. Only the English one names the command that creates the
// tables.
const LanguageText sServerSetting = {
    "\xb7|\xad\xfb\xb8\xea\xae\xc6\xa6\xf8\xaa""A\xbe\xb9\xb5L\xaak\xa8\xcf\xa5\xce (\xb3]\xa9w\xbf\xf9\xbb~\xa9\xce\xa9|\xa5\xbc\xab\xd8\xa5\xdf\xb8\xea\xae\xc6\xaa\xed):", // 會員資料伺服器無法使用 (設定錯誤或尚未建立資料表):
    "\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xb7\xfe\xce\xf1\xc6\xf7\xce\xde\xb7\xa8\xca\xb9\xd3\xc3 (\xc9\xe8\xb6\xa8\xb4\xed\xce\xf3\xbb\xf2\xc9\xd0\xce\xb4\xbd\xa8\xc1\xa2\xd7\xca\xc1\xcf\xb1\xed):", // 会员资料服务器无法使用 (设定错误或尚未建立资料表):
    "The record server cannot be used (its settings were refused, or it has no tables yet: vxstore init):"};
const LanguageText sServerBusy = {
    "\xb7|\xad\xfb\xb8\xea\xae\xc6\xa6\xf8\xaa""A\xbe\xb9\xa6\xa3\xb8L\xa4\xa4: \xa8\xe4\xa5L\xa4u\xa7@\xaf\xb8\xa9\xce\xa4u\xa8\xe3\xa5\xbf\xa6""b\xad\xd7\xa7\xef\xb3o\xa8\xc7\xb8\xea\xae\xc6. \xb8\xea\xae\xc6\xa5\xbc\xc5\xdc\xa7\xf3, \xbd\xd0\xb5y\xab\xe1\xa6""A\xb8\xd5\xa4@\xa6\xb8.", // 會員資料伺服器忙碌中: 其他工作站或工具正在修改這些資料. 資料未變更, 請稍後再試一次.
    "\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xb7\xfe\xce\xf1\xc6\xf7\xc3\xa6\xc2\xb5\xd6\xd0: \xc6\xe4\xcb\xfb\xb9\xa4\xd7\xf7\xd5\xbe\xbb\xf2\xb9\xa4\xbe\xdf\xd5\xfd\xd4\xda\xd0\xde\xb8\xc4\xd5\xe2\xd0\xa9\xd7\xca\xc1\xcf. \xd7\xca\xc1\xcf\xce\xb4\xb1\xe4\xb8\xfc, \xc7\xeb\xc9\xd4\xba\xf3\xd4\xd9\xca\xd4\xd2\xbb\xb4\xce.", // 会员资料服务器忙碌中: 其他工作站或工具正在修改这些资料. 资料未变更, 请稍后再试一次.
    "The record server is busy: another station or a tool is changing these records. Nothing was changed; please try again in a moment."};
// The Big5 spelling splits after \xaa several times because A is a hex digit.
const LanguageText sServerAwayWaiting = {
    "\xb5L\xaak\xb3s\xbdu\xa8\xec\xb7|\xad\xfb\xb8\xea\xae\xc6\xa6\xf8\xaa""A\xbe\xb9. \xa4u\xa7@\xaf\xb8\xb7|\xab\xf9\xc4\xf2\xb9\xc1\xb8\xd5, \xa6\xf8\xaa""A\xbe\xb9\xab\xec\xb4_\xab\xe1\xa6\xdb\xb0\xca\xb6}\xb1\xd2\xb7|\xad\xfb\xb8\xea\xae\xc6.", // 無法連線到會員資料伺服器. 工作站會持續嘗試, 伺服器恢復後自動開啟會員資料.
    "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3\xb5\xbd\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf\xb7\xfe\xce\xf1\xc6\xf7. \xb9\xa4\xd7\xf7\xd5\xbe\xbb\xe1\xb3\xd6\xd0\xf8\xb3\xa2\xca\xd4, \xb7\xfe\xce\xf1\xc6\xf7\xbb\xd6\xb8\xb4\xba\xf3\xd7\xd4\xb6\xaf\xbf\xaa\xc6\xf4\xbb\xe1\xd4\xb1\xd7\xca\xc1\xcf.", // 无法连接到会员资料服务器. 工作站会持续尝试, 服务器恢复后自动开启会员资料.
    "The record server cannot be reached. The station keeps trying and opens the client records by itself when the server answers."};

// ---- Backups whose tables or files need a word to the operator. ----

const LanguageText sTableDamagedInBackup = {
    "\xb8\xea\xae\xc6\xa4w\xb3\xc6\xa5\xf7\xa8\xc3\xa4w\xc5\xaa\xa6^\xc0\xcb\xac""d, \xa6\xfd\xb8\xea\xae\xc6\xaa\xed %1 \xa4w\xb7l\xc3""a, \xa4w\xb7\xd3\xad\xec\xbc\xcb\xb3\xc6\xa5\xf7. \xc1\xd9\xad\xec\xa6\xb9\xb3\xc6\xa5\xf7\xae\xc9\xa5i\xc1\xd9\xad\xec\xa8\xe4\xa5L\xa9\xd2\xa6\xb3\xb8\xea\xae\xc6.", // 資料已備份並已讀回檢查, 但資料表 %1 已損壞, 已照原樣備份. 還原此備份時可還原其他所有資料.
    "\xd7\xca\xc1\xcf\xd2\xd1\xb1\xb8\xb7\xdd\xb2\xa2\xd2\xd1\xb6\xc1\xbb\xd8\xbc\xec\xb2\xe9, \xb5\xab\xd7\xca\xc1\xcf\xb1\xed %1 \xd2\xd1\xcb\xf0\xbb\xb5, \xd2\xd1\xd5\xd5\xd4\xad\xd1\xf9\xb1\xb8\xb7\xdd. \xbb\xb9\xd4\xad\xb4\xcb\xb1\xb8\xb7\xdd\xca\xb1\xbf\xc9\xbb\xb9\xd4\xad\xc6\xe4\xcb\xfb\xcb\xf9\xd3\xd0\xd7\xca\xc1\xcf.", // 资料已备份并已读回检查, 但资料表 %1 已损坏, 已照原样备份. 还原此备份时可还原其他所有资料.
    "The data was backed up and read back, but the table %1 is damaged; it was backed up as it is. A restore of this backup can restore everything else."};
// %1 stands for the damaged table, as in sTableDamagedInBackup. The Big5 spelling splits after
// \xc3, \xaf and \xab for the a, d and e that follow.
const LanguageText sRestoreLeaveOutDamagedTable = {
    "\xb3\xc6\xa5\xf7\xa4\xa4\xaa\xba\xb8\xea\xae\xc6\xaa\xed %1 \xa4w\xb7l\xc3""a.\n\xacO\xa7_\xc1\xd9\xad\xec\xa8\xe4\xa5L\xa9\xd2\xa6\xb3\xb8\xea\xae\xc6, \xa8\xc3\xabO\xaf""d\xa5\xd8\xab""e\xaa\xba\xb8\xea\xae\xc6\xaa\xed?", // 備份中的資料表 %1 已損壞.\n是否還原其他所有資料, 並保留目前的資料表?
    "\xb1\xb8\xb7\xdd\xd6\xd0\xb5\xc4\xd7\xca\xc1\xcf\xb1\xed %1 \xd2\xd1\xcb\xf0\xbb\xb5.\n\xca\xc7\xb7\xf1\xbb\xb9\xd4\xad\xc6\xe4\xcb\xfb\xcb\xf9\xd3\xd0\xd7\xca\xc1\xcf, \xb2\xa2\xb1\xa3\xc1\xf4\xc4\xbf\xc7\xb0\xb5\xc4\xd7\xca\xc1\xcf\xb1\xed?", // 备份中的资料表 %1 已损坏.\n是否还原其他所有资料, 并保留目前的资料表?
    "The table %1 in the backup is damaged.\nRestore everything else and keep the table that is here now?"};
const LanguageText sLeftOut = {
    "\xa5H\xa4U\xc0\xc9\xae\xd7\xa5\xbc\xa5]\xa7t\xa6""b\xa4\xba:", // 以下檔案未包含在內:
    "\xd2\xd4\xcf\xc2\xce\xc4\xbc\xfe\xce\xb4\xb0\xfc\xba\xac\xd4\xda\xc4\xda:", // 以下文件未包含在内:
    "Left out:"};

// ---- Undo of the last delete. ----

const LanguageText sUndo = {
    "\xb4_\xad\xec", // 復原
    "\xb3\xb7\xcf\xfa", // 撤销
    "Undo"};
const LanguageText sUndoFailed = {
    "\xb5L\xaak\xb4_\xad\xec\xa7R\xb0\xa3:", // 無法復原刪除:
    "\xce\xde\xb7\xa8\xb3\xb7\xcf\xfa\xc9\xbe\xb3\xfd:", // 无法撤销删除:
    "The delete cannot be undone:"};

// The caption comes from the application name, not from a text slot, so it is the same in every
// language. Qt falls back to the executable's name when none was set.
QString AppCaption()
{
    return QCoreApplication::applicationName();
}

// Picks the spelling by codePage_ and passes it to the slot overload, which decodes by the same
// codePage_, so spelling and decoder always match. Ascii breaks out to the final return, which
// also takes any value outside the three cases.
QString DisplayText(const LanguageText &text)
{
    switch (codePage_) {
    case TextCodePage::Big5:
        // The spelling is turned into a std::string only so that the slot overload's decoding can
        // be reused.
        return DisplayText(std::string(text.big5));
    case TextCodePage::Gbk:
        return DisplayText(std::string(text.gbk));
    case TextCodePage::Ascii:
        break;
    }
    return DisplayText(std::string(text.ascii));
}

// ---- measurement and client report texts ----

std::string sMeasure;
// These report slots are filled only by SetReportTexts, which each of the three Set routines calls
// with its own code page.
std::string sLoops;
std::string sDensity;
std::string sLimbWidth;
std::string sLoopWidth;
std::string sScale;
std::string sReport;
std::string sPrint;
std::string sClientReport;
std::string sComparedWith;
std::string sChange;
std::string sNoPicturesToReport;
std::string sReportFailed;
std::string sReportSaved;
// sNotMeasurable heads a refused picture. The six sRefused texts after it are the reasons
// RefusalDisplayText returns.
std::string sNotMeasurable;
std::string sRefusedNoPicture;
std::string sRefusedBlurred;
std::string sRefusedLowContrast;
std::string sRefusedGlare;
std::string sRefusedNoFoldLine;
std::string sRefusedTooFewVessels;
std::string sDistalLoops;
// The headings and names that FindingDisplayText and LoopShapeDisplayText return.
std::string sFindings;
std::string sDilatedLoop;
std::string sGiantLoop;
std::string sMicrohaemorrhage;
std::string sAvascularGap;
std::string sLoopShapes;
std::string sHairpin;
std::string sCrossing;
std::string sTortuous;
std::string sBranched;
std::string sFoldLine;
std::string sRotation;
std::string sMeasuredPictures;

// Switches on its argument, not on codePage_. With no default, a value outside the three cases
// leaves every report slot as it was.
void SetReportTexts(TextCodePage codePage)
{
    switch (codePage) {
    case TextCodePage::Big5:
        sMeasure = "\xb4\xfa\xb6q"; // 測量
        sLoops = "\xba\xde\xd7\xb5\xbc\xc6"; // 管袢數
        sDensity = "\xb1K\xab\xd7"; // 密度
        sLimbWidth = "\xba\xde\xae|"; // 管徑
        // Split after \xbc because e is a hex digit.
        sLoopWidth = "\xba\xde\xd7\xb5\xbc""e\xab\xd7"; // 管袢寬度
        sScale = "\xa4\xf1\xa8\xd2"; // 比例
        sReport = "\xb3\xf8\xa7i"; // 報告
        // The same split after \xa6, here for C.
        sPrint = "\xa6""C\xa6L"; // 列印
        sClientReport = "\xc0\xcb\xb4\xfa\xb3\xf8\xa7i"; // 檢測報告
        sComparedWith = "\xa4\xf1\xb9\xef\xa4\xe9\xb4\xc1"; // 比對日期
        sChange = "\xc5\xdc\xa4\xc6"; // 變化
        // Split after \xa6 for the b that follows.
        sNoPicturesToReport = "\xa6\xb9\xb7|\xad\xfb\xa6""b\xb8\xd3\xa4\xe9\xa8S\xa6\xb3\xb9\xcf\xa4\xf9,\xb5L\xaak\xb2\xa3\xa5\xcd\xb3\xf8\xa7i."; // 此會員在該日沒有圖片,無法產生報告.
        // Ends in a colon and a space in every code page, so text can be appended to it directly.
        sReportFailed = "\xb5L\xaak\xb2\xa3\xa5\xcd\xb3\xf8\xa7i: "; // 無法產生報告: 
        sReportSaved = "\xb3\xf8\xa7i\xa4w\xc0x\xa6s: "; // 報告已儲存: 
        sNotMeasurable = "\xb5L\xaak\xb4\xfa\xb6q"; // 無法測量
        sRefusedNoPicture = "\xa8S\xa6\xb3\xb9\xcf\xa4\xf9,\xa9\xce\xb9\xcf\xa4\xf9\xa4\xd3\xa4p"; // 沒有圖片,或圖片太小
        sRefusedBlurred = "\xb9\xcf\xa4\xf9\xa5\xa2\xb5J"; // 圖片失焦
        sRefusedLowContrast = "\xa6\xe5\xba\xde\xb5L\xaak\xb1q\xc2\xf8\xb0T\xa4\xa4\xa4\xc0\xbf\xeb"; // 血管無法從雜訊中分辨
        sRefusedGlare = "\xa4\xcf\xa5\xfa\xb9L\xa6h"; // 反光過多
        sRefusedNoFoldLine = "\xa7\xe4\xa4\xa3\xa8\xec\xa5\xd2\xc3\xce\xbdu"; // 找不到甲襞線
        sRefusedTooFewVessels = "\xa6\xe5\xba\xde\xa4\xd3\xa4\xd6,\xb5L\xaak\xadp\xbc\xc6"; // 血管太少,無法計數
        // Split after \xa6 once more, for C.
        sDistalLoops = "\xbb\xb7\xba\xdd\xa6""C\xba\xde\xd7\xb5\xbc\xc6"; // 遠端列管袢數
        sFindings = "\xa9\xd2\xa8\xa3"; // 所見
        sDilatedLoop = "\xc2X\xb1i\xba\xde\xd7\xb5"; // 擴張管袢
        sGiantLoop = "\xa5\xa8\xa4j\xba\xde\xd7\xb5"; // 巨大管袢
        sMicrohaemorrhage = "\xb7L\xa5X\xa6\xe5"; // 微出血
        sAvascularGap = "\xb5L\xa6\xe5\xba\xde\xb0\xcf"; // 無血管區
        // Split after \xba because A is a hex digit too.
        sLoopShapes = "\xba\xde\xd7\xb5\xa7\xce\xba""A"; // 管袢形態
        sHairpin = "\xbev\xa7\xa8\xa7\xce"; // 髮夾形
        // Split after \xa4 for the e that follows.
        sCrossing = "\xa5\xe6\xa4""e\xa7\xce"; // 交叉形
        sTortuous = "\xa7\xe1\xa6\xb1\xa7\xce"; // 扭曲形
        sBranched = "\xa4\xc0\xa4\xe4\xa7\xce"; // 分支形
        sFoldLine = "\xa5\xd2\xc3\xce\xbdu"; // 甲襞線
        sRotation = "\xb1\xdb\xc2\xe0"; // 旋轉
        sMeasuredPictures = "\xa4w\xb4\xfa\xb6q\xb9\xcf\xa4\xf9"; // 已測量圖片
        break;
    case TextCodePage::Gbk:
        sMeasure = "\xb2\xe2\xc1\xbf"; // 测量
        sLoops = "\xb9\xdc\xf1\xc8\xca\xfd"; // 管袢数
        sDensity = "\xc3\xdc\xb6\xc8"; // 密度
        sLimbWidth = "\xb9\xdc\xbe\xb6"; // 管径
        sLoopWidth = "\xb9\xdc\xf1\xc8\xbf\xed\xb6\xc8"; // 管袢宽度
        sScale = "\xb1\xc8\xc0\xfd"; // 比例
        sReport = "\xb1\xa8\xb8\xe6"; // 报告
        sPrint = "\xb4\xf2\xd3\xa1"; // 打印
        sClientReport = "\xbc\xec\xb2\xe2\xb1\xa8\xb8\xe6"; // 检测报告
        sComparedWith = "\xb1\xc8\xb6\xd4\xc8\xd5\xc6\xda"; // 比对日期
        sChange = "\xb1\xe4\xbb\xaf"; // 变化
        sNoPicturesToReport = "\xb4\xcb\xbb\xe1\xd4\xb1\xd4\xda\xb8\xc3\xc8\xd5\xc3\xbb\xd3\xd0\xcd\xbc\xc6\xac,\xce\xde\xb7\xa8\xb2\xfa\xc9\xfa\xb1\xa8\xb8\xe6."; // 此会员在该日没有图片,无法产生报告.
        sReportFailed = "\xce\xde\xb7\xa8\xb2\xfa\xc9\xfa\xb1\xa8\xb8\xe6: "; // 无法产生报告: 
        sReportSaved = "\xb1\xa8\xb8\xe6\xd2\xd1\xb1\xa3\xb4\xe6: "; // 报告已保存: 
        sNotMeasurable = "\xce\xde\xb7\xa8\xb2\xe2\xc1\xbf"; // 无法测量
        sRefusedNoPicture = "\xc3\xbb\xd3\xd0\xcd\xbc\xc6\xac,\xbb\xf2\xcd\xbc\xc6\xac\xcc\xab\xd0\xa1"; // 没有图片,或图片太小
        sRefusedBlurred = "\xcd\xbc\xc6\xac\xca\xa7\xbd\xb9"; // 图片失焦
        sRefusedLowContrast = "\xd1\xaa\xb9\xdc\xce\xde\xb7\xa8\xb4\xd3\xd4\xeb\xc9\xf9\xd6\xd0\xb7\xd6\xb1\xe6"; // 血管无法从噪声中分辨
        sRefusedGlare = "\xb7\xb4\xb9\xe2\xb9\xfd\xb6\xe0"; // 反光过多
        sRefusedNoFoldLine = "\xd5\xd2\xb2\xbb\xb5\xbd\xbc\xd7\xf4\xc5\xcf\xdf"; // 找不到甲襞线
        sRefusedTooFewVessels = "\xd1\xaa\xb9\xdc\xcc\xab\xc9\xd9,\xce\xde\xb7\xa8\xbc\xc6\xca\xfd"; // 血管太少,无法计数
        sDistalLoops = "\xd4\xb6\xb6\xcb\xc1\xd0\xb9\xdc\xf1\xc8\xca\xfd"; // 远端列管袢数
        sFindings = "\xcb\xf9\xbc\xfb"; // 所见
        sDilatedLoop = "\xc0\xa9\xd5\xc5\xb9\xdc\xf1\xc8"; // 扩张管袢
        sGiantLoop = "\xbe\xde\xb4\xf3\xb9\xdc\xf1\xc8"; // 巨大管袢
        sMicrohaemorrhage = "\xce\xa2\xb3\xf6\xd1\xaa"; // 微出血
        sAvascularGap = "\xce\xde\xd1\xaa\xb9\xdc\xc7\xf8"; // 无血管区
        sLoopShapes = "\xb9\xdc\xf1\xc8\xd0\xce\xcc\xac"; // 管袢形态
        sHairpin = "\xb7\xa2\xbc\xd0\xd0\xce"; // 发夹形
        sCrossing = "\xbd\xbb\xb2\xe6\xd0\xce"; // 交叉形
        sTortuous = "\xc5\xa4\xc7\xfa\xd0\xce"; // 扭曲形
        sBranched = "\xb7\xd6\xd6\xa7\xd0\xce"; // 分支形
        sFoldLine = "\xbc\xd7\xf4\xc5\xcf\xdf"; // 甲襞线
        sRotation = "\xd0\xfd\xd7\xaa"; // 旋转
        sMeasuredPictures = "\xd2\xd1\xb2\xe2\xc1\xbf\xcd\xbc\xc6\xac"; // 已测量图片
        break;
    // The English spellings are ASCII only, and DisplayText decodes them as Latin-1.
    case TextCodePage::Ascii:
        sMeasure = "Measure"; // Measure
        sLoops = "Loops"; // Loops
        sDensity = "Density"; // Density
        sLimbWidth = "Limb width"; // Limb width
        sLoopWidth = "Loop width"; // Loop width
        sScale = "Scale"; // Scale
        sReport = "Report"; // Report
        sPrint = "Print"; // Print
        sClientReport = "Inspection report"; // Inspection report
        sComparedWith = "Compared with"; // Compared with
        sChange = "Change"; // Change
        sNoPicturesToReport = "There are no pictures to report for this client on this day."; // There are no pictures to report for this client on this day.
        sReportFailed = "The report could not be made: "; // The report could not be made: 
        sReportSaved = "The report has been saved: "; // The report has been saved: 
        sNotMeasurable = "Not measurable"; // Not measurable
        // The refusal reasons are lower-case fragments in English, because FlowRefusalDisplayText
        // may put one in parentheses after another sentence.
        sRefusedNoPicture = "no picture, or one too small"; // no picture, or one too small
        sRefusedBlurred = "out of focus"; // out of focus
        sRefusedLowContrast = "vessels do not stand out of the noise"; // vessels do not stand out of the noise
        sRefusedGlare = "too much glare"; // too much glare
        sRefusedNoFoldLine = "the nail-fold line cannot be found"; // the nail-fold line cannot be found
        sRefusedTooFewVessels = "too few vessels to count on"; // too few vessels to count on
        sDistalLoops = "Loops, distal row"; // Loops, distal row
        sFindings = "Findings"; // Findings
        sDilatedLoop = "Dilated loop"; // Dilated loop
        sGiantLoop = "Giant loop"; // Giant loop
        sMicrohaemorrhage = "Microhaemorrhage"; // Microhaemorrhage
        sAvascularGap = "Avascular gap"; // Avascular gap
        sLoopShapes = "Loop shapes"; // Loop shapes
        sHairpin = "Hairpin"; // Hairpin
        sCrossing = "Crossing"; // Crossing
        sTortuous = "Tortuous"; // Tortuous
        sBranched = "Branched"; // Branched
        sFoldLine = "Fold line"; // Fold line
        sRotation = "Rotation"; // Rotation
        sMeasuredPictures = "Measured pictures"; // Measured pictures
        break;
    }
}

// Maps a picture refusal to its text, with an empty string for None. There is no default, so a
// compiler that warns on unhandled enumerators flags any new Refusal here.
QString RefusalDisplayText(analysis::Refusal reason)
{
    switch (reason) {
    case analysis::Refusal::None: return QString();
    case analysis::Refusal::NoPicture: return DisplayText(sRefusedNoPicture);
    case analysis::Refusal::Blurred: return DisplayText(sRefusedBlurred);
    case analysis::Refusal::LowContrast: return DisplayText(sRefusedLowContrast);
    case analysis::Refusal::Glare: return DisplayText(sRefusedGlare);
    case analysis::Refusal::NoFoldLine: return DisplayText(sRefusedNoFoldLine);
    case analysis::Refusal::TooFewVessels: return DisplayText(sRefusedTooFewVessels);
    }
    // Reached only by a value outside the listed enumerators, which gets an empty string.
    return QString();
}

// Turns a flow refusal into text and adds the picture's own refusal only for NoLoops. In English,
// NoLoops with Blurred gives: the picture shows no loops to follow (out of focus). With picture
// None it gives the first part alone.
QString FlowRefusalDisplayText(analysis::FlowRefusal reason, analysis::Refusal picture)
{
    switch (reason) {
    case analysis::FlowRefusal::None: return QString();
    case analysis::FlowRefusal::NoClip: return DisplayText(sFlowNoClip);
    case analysis::FlowRefusal::Moves: return DisplayText(sFlowMoves);
    case analysis::FlowRefusal::NoLoops:
        if (picture == analysis::Refusal::None)
            return DisplayText(sFlowNoLoops);
        // RefusalDisplayText returns an empty string only for None, which the line above handles,
        // so the parentheses never enclose an empty text for a listed refusal.
        return DisplayText(sFlowNoLoops) + QStringLiteral(" (") + RefusalDisplayText(picture) + QLatin1Char(')');
    case analysis::FlowRefusal::NoFlow: return DisplayText(sFlowNoFlow);
    }
    return QString();
}

// The four findings map one-to-one onto their report slots. Any other value gives an empty string.
QString FindingDisplayText(analysis::FindingKind kind)
{
    switch (kind) {
    case analysis::FindingKind::DilatedLoop: return DisplayText(sDilatedLoop);
    case analysis::FindingKind::GiantLoop: return DisplayText(sGiantLoop);
    case analysis::FindingKind::Microhaemorrhage: return DisplayText(sMicrohaemorrhage);
    case analysis::FindingKind::AvascularGap: return DisplayText(sAvascularGap);
    }
    return QString();
}

// Loop shapes follow the same pattern: four named shapes, and an empty string for anything else.
QString LoopShapeDisplayText(analysis::LoopShape shape)
{
    switch (shape) {
    case analysis::LoopShape::Hairpin: return DisplayText(sHairpin);
    case analysis::LoopShape::Crossing: return DisplayText(sCrossing);
    case analysis::LoopShape::Tortuous: return DisplayText(sTortuous);
    case analysis::LoopShape::Branched: return DisplayText(sBranched);
    }
    return QString();
}
