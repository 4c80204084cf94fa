// SPDX-License-Identifier: GPL-2.0-or-later
// The language-dependent text slots and the three routines that fill them.
#pragma once

#include "analysis/FlowMeasure.h"
#include "analysis/LoopMeasure.h"

#include <QString>

#include <string>

// Each slot holds its text as bytes in the code page of its language: Big5 for Traditional
// Chinese, GBK for Simplified Chinese, ASCII for English. All are empty until a routine below
// runs. Windows turn a slot into a string for display with DisplayText.
extern std::string sNoCaptureMachine;
extern std::string sCreateDirFailed;
extern std::string sNoSystemData;
extern std::string s3D;
extern std::string sSaveAs;
extern std::string sPrevious;
extern std::string sDescription;
extern std::string sFreeze;
extern std::string sLive;
extern std::string sEnter;
extern std::string sSelectPosition;
extern std::string sNewClient;
extern std::string sOldClient;
extern std::string sConfirmDeleteClient;
extern std::string sNoHistory;
extern std::string sNeedIdAndName;
extern std::string sNoImagesSaveAnyway;
extern std::string sIdExists;
extern std::string sSaveOk;
extern std::string sSelectTwoImages;
extern std::string sBackupOk;
extern std::string sRestoreDirExists;
extern std::string sRestoreOk;
extern std::string sBefore;
extern std::string sAfter;
extern std::string sDate;
extern std::string sExit;
extern std::string sName;
extern std::string sId;
extern std::string sTel;
extern std::string sAddr;
extern std::string sClientQuery;
extern std::string sComparison;
extern std::string sHistory;
extern std::string sSave;
extern std::string sDelete;
extern std::string sBeforeItems;
extern std::string sAfterItems;
extern std::string sPicture1;
extern std::string sPicture2;
extern std::string sPicture3;
extern std::string sPicture4;
extern std::string sPicture5;
extern std::string sPicture6;
extern std::string sCompare;
extern std::string sLeave;
extern std::string sHistoryData;
extern std::string sRecords;
extern std::string sSearch;
extern std::string sBackup;
extern std::string sRestore;
extern std::string sNothingToDelete;
extern std::string sConfirmDeleteHistory;
extern std::string sDeleteDone;

// The station's own texts, beyond the table of 54: questions and failures it adds.
extern std::string sNothingCaptured;    // a freeze that got no frame
extern std::string sTablesClosed;       // an action that needs the tables while they are closed
extern std::string sActionFailed;       // lead line of a failure's details
extern std::string sBackupFailed;       // lead line of a failed backup's details
extern std::string sRestoreFailed;      // lead line of a failed restore's details
extern std::string sPicturesUnreadable; // lead line of the pictures that cannot be shown
extern std::string sUnsavedPictures;    // question before slots holding unsaved pictures empty
extern std::string sFileNotWritten;     // lead line when the viewer cannot write its copy

// Fill all 54 slots, in table order, and the station's own texts from one language; they
// touch no window.
void SetTextsTraditional();
void SetTextsSimplified();
void SetTextsEnglish();

// The code page of the texts now in the slots.
enum class TextCodePage { Ascii, Big5, Gbk };
TextCodePage CurrentTextCodePage();

// A slot's bytes decoded with the code page of the language that filled the slots, whatever
// the system locale.
QString DisplayText(const std::string &slot);

// ---- Texts added with the camera's own features (pulled out and put back, settings). ----
// Each keeps its three spellings together, as code-page bytes; DisplayText picks the one of the
// language that filled the slots above.
struct LanguageText
{
    const char *big5;
    const char *gbk;
    const char *ascii;
};
QString DisplayText(const LanguageText &text);

// The title of the station's message boxes: the program's name.
QString AppCaption();

extern const LanguageText sMachineAway;
extern const LanguageText sNoPictureFromMachine; // the live area while the machine sends nothing
extern const LanguageText sLiveRestarted;
extern const LanguageText sLiveNotRestarted;
extern const LanguageText sCameraSettings;
extern const LanguageText sDefaults;
extern const LanguageText sControlNeedsManual;
extern const LanguageText sControlRefused;
extern const LanguageText sControlBusy;
extern const LanguageText sNoCameraSettings;
extern const LanguageText sClose;
extern const LanguageText sDefaultsQuestion; // the Defaults button asks first
extern const LanguageText sCameraChoice; // the chooser among several cameras
extern const LanguageText sLockForClient; // automatic values made manual and kept for the client
extern const LanguageText sSettingsDiffer; // the comparison: the pictures were taken under different settings
extern const LanguageText sAutomaticOn; // the comparison: automatic exposure or white balance was on

// Recording a clip into a slot: the button, its caption while recording (%1 the seconds
// left), its tooltips, and the lead line of a failed recording.
extern const LanguageText sRecord;
extern const LanguageText sTipRecord;
extern const LanguageText sStopRecording;
extern const LanguageText sTipStopRecording;
extern const LanguageText sRecordFailed;
// The viewer's clip strip: play round again at the end.
extern const LanguageText sLoop;
// Measuring the flow of a clip: the viewer's command and its lines, the report's column, and
// why a clip has no velocity.
extern const LanguageText sMeasureFlow; // the viewer's clip strip: measures the red cells' velocity
extern const LanguageText sMeasuringFlow;
extern const LanguageText sFlowVelocity; // the clip's median over its loops
extern const LanguageText sFlowLoop;
extern const LanguageText sArterialLimb;
extern const LanguageText sVenousLimb;
extern const LanguageText sConfidence;
extern const LanguageText sFlowStops;
extern const LanguageText sFlowReverses;
extern const LanguageText sYes;
extern const LanguageText sNo;
extern const LanguageText sFlowNoClip;
extern const LanguageText sFlowMoves;
extern const LanguageText sFlowNoLoops;
extern const LanguageText sFlowNoFlow;
extern const LanguageText sMeasuringClips;
// Correcting and confirming a picture's measurement: the viewer's tools and states, the slot's
// mark, and the report's note under the figures.
extern const LanguageText sMarkApex;
extern const LanguageText sMarkFinding;
extern const LanguageText sRedo;
extern const LanguageText sConfirmMeasurement;
extern const LanguageText sMeasureAgain;
extern const LanguageText sMeasuredAutomatic;
extern const LanguageText sMeasuredConfirmed;
extern const LanguageText sMeasureCorrected;
extern const LanguageText sMeasureEditHelp;
extern const LanguageText sMeasurementNotStored;
extern const LanguageText sConfirmedMeasurement;
extern const LanguageText sMarkedByHand;
extern const LanguageText sEstimatesNotDiagnosis;

// Tooltips of the buttons of the live area and the client strip; a key that does the same is
// named in brackets. Freeze and Live are the two states of one button.
extern const LanguageText sTipFreeze;
extern const LanguageText sTipLive;
extern const LanguageText sTipEnter;
extern const LanguageText sTipExit;
extern const LanguageText sTipNewClient;
extern const LanguageText sTipClientQuery;
extern const LanguageText sTipComparison;
extern const LanguageText sTipHistory;
extern const LanguageText sTipSave;
extern const LanguageText sTipDelete;

// The record store on a server shared by several stations.
extern const LanguageText sServerAway;
extern const LanguageText sServerLost;
extern const LanguageText sClientChangedElsewhere;
extern const LanguageText sClientDeletedElsewhere;
extern const LanguageText sBackupOnServer;
extern const LanguageText sServerSetting;
extern const LanguageText sServerBusy;         // a lock not granted in time: nothing changed
extern const LanguageText sServerAwayWaiting;  // away since the start; the station keeps trying
// Backups: a damaged table packed as it is, the question before restoring everything else, the
// lead line of the files a backup or restore left out.
extern const LanguageText sTableDamagedInBackup;
extern const LanguageText sRestoreLeaveOutDamagedTable;
extern const LanguageText sLeftOut;
// Undo of the last delete (a picture, a day, a client): the command, and the lead line when
// something could not be put back.
extern const LanguageText sUndo;
extern const LanguageText sUndoFailed;
// Measurement and client report texts; filled by each routine above through SetReportTexts.
extern std::string sMeasure;
extern std::string sLoops;
extern std::string sDensity;
extern std::string sLimbWidth;
extern std::string sLoopWidth;
extern std::string sScale;
extern std::string sReport;
extern std::string sPrint;
extern std::string sClientReport;
extern std::string sComparedWith;
extern std::string sChange;
extern std::string sNoPicturesToReport;
extern std::string sReportFailed;
extern std::string sReportSaved;
// A picture the engine refused, one reason per refusal; the findings and loop shapes it names.
extern std::string sNotMeasurable;
extern std::string sRefusedNoPicture;
extern std::string sRefusedBlurred;
extern std::string sRefusedLowContrast;
extern std::string sRefusedGlare;
extern std::string sRefusedNoFoldLine;
extern std::string sRefusedTooFewVessels;
extern std::string sDistalLoops;
extern std::string sFindings;
extern std::string sDilatedLoop;
extern std::string sGiantLoop;
extern std::string sMicrohaemorrhage;
extern std::string sAvascularGap;
extern std::string sLoopShapes;
extern std::string sHairpin;
extern std::string sCrossing;
extern std::string sTortuous;
extern std::string sBranched;
extern std::string sFoldLine;
extern std::string sRotation;
extern std::string sMeasuredPictures;

// The same texts by the engine's values, in the language of the slots.
QString RefusalDisplayText(analysis::Refusal reason);
// Why a clip has no velocity, in the current language; a clip whose picture was refused says
// the picture's reason after its own.
QString FlowRefusalDisplayText(analysis::FlowRefusal reason, analysis::Refusal picture = analysis::Refusal::None);
QString FindingDisplayText(analysis::FindingKind kind);
QString LoopShapeDisplayText(analysis::LoopShape shape);
// Fills the slots above in the language of the code page (called by the three routines).
void SetReportTexts(TextCodePage codePage);
