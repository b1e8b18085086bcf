<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>MainWindow</name>
    <message>
        <source>Filename Options</source>
        <translation>Namensoptionen</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Nummer</translation>
    </message>
    <message>
        <source>Interval</source>
        <translation>Intervall</translation>
    </message>
    <message>
        <source>Adds the text as a textblock to the new file name</source>
        <translation>Fügt den Text als Textbaustein zum neuen Dateinamen hinzu</translation>
    </message>
    <message>
        <source>Creates a number block for the new filename.
It starts at the entered number, has the same amount
of digits and increases as defined by the interval</source>
        <translation>Erzeugt einen Nummernbaustein für den neuen Dateinamen.
Er beginnt bei der eingegebenen Zahl, hat gleich viele
Stellen und steigt um das angegebene Intervall</translation>
    </message>
    <message>
        <source>To quickly insert a filler block press &lt;Ctrl&gt; and any of the fillers.</source>
        <translation>Um schnell ein Füllzeichen einzufügen, drücken Sie &lt;Strg&gt; und eines der Füllzeichen.</translation>
    </message>
    <message>
        <source>New Filename</source>
        <translation>Neuer Dateiname</translation>
    </message>
    <message>
        <source>Change block text</source>
        <translation>Bausteintext ändern</translation>
    </message>
    <message>
        <source>Clear new filename box</source>
        <translation>Neuen Dateinamen leeren</translation>
    </message>
    <message>
        <source>Presets</source>
        <translation>Vorlagen</translation>
    </message>
    <message>
        <source>Import preset</source>
        <translation>Vorlage importieren</translation>
    </message>
    <message>
        <source>Export preset</source>
        <translation>Vorlage exportieren</translation>
    </message>
    <message>
        <source>Rename preset</source>
        <translation>Vorlage umbenennen</translation>
    </message>
    <message>
        <source>Save preset</source>
        <translation>Vorlage speichern</translation>
    </message>
    <message>
        <source>Load preset</source>
        <translation>Vorlage laden</translation>
    </message>
    <message>
        <source>Delete preset</source>
        <translation>Vorlage löschen</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetze</translation>
    </message>
    <message>
        <source>with</source>
        <translation>durch</translation>
    </message>
    <message>
        <source>Create replacement</source>
        <translation>Ersetzung anlegen</translation>
    </message>
    <message>
        <source>Filename</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Original filename</source>
        <translation>Ursprünglicher Dateiname</translation>
    </message>
    <message>
        <source>Original filename without numbers</source>
        <translation>Ursprünglicher Dateiname ohne Ziffern</translation>
    </message>
    <message>
        <source>Only numbers from original filename</source>
        <translation>Nur die Ziffern des ursprünglichen Dateinamens</translation>
    </message>
    <message>
        <source>Recording Date</source>
        <translation>Aufnahmedatum</translation>
    </message>
    <message>
        <source>DD</source>
        <translation>TT</translation>
    </message>
    <message>
        <source>MM</source>
        <translation>MM</translation>
    </message>
    <message>
        <source>YYYY</source>
        <translation>JJJJ</translation>
    </message>
    <message>
        <source>YYYY-MM-DD</source>
        <translation>JJJJ-MM-TT</translation>
    </message>
    <message>
        <source>DD-MM-YYYY</source>
        <translation>TT-MM-JJJJ</translation>
    </message>
    <message>
        <source>YYYY_MM_DD</source>
        <translation>JJJJ_MM_TT</translation>
    </message>
    <message>
        <source>DD_MM_YYYY</source>
        <translation>TT_MM_JJJJ</translation>
    </message>
    <message>
        <source>YYYY.MM.DD</source>
        <translation>JJJJ.MM.TT</translation>
    </message>
    <message>
        <source>DD.MM.YYYY</source>
        <translation>TT.MM.JJJJ</translation>
    </message>
    <message>
        <source>YY</source>
        <translation>JJ</translation>
    </message>
    <message>
        <source>Recording Time</source>
        <translation>Aufnahmezeit</translation>
    </message>
    <message>
        <source>(HH)</source>
        <translation>(HH)</translation>
    </message>
    <message>
        <source>(MM)</source>
        <translation>(MM)</translation>
    </message>
    <message>
        <source>(SS)</source>
        <translation>(SS)</translation>
    </message>
    <message>
        <source>(HH-MM)</source>
        <translation>(HH-MM)</translation>
    </message>
    <message>
        <source>(HH_MM)</source>
        <translation>(HH_MM)</translation>
    </message>
    <message>
        <source>(HH.MM)</source>
        <translation>(HH.MM)</translation>
    </message>
    <message>
        <source>Filler</source>
        <translation>Füllzeichen</translation>
    </message>
    <message>
        <source>_</source>
        <translation>_</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
    <message>
        <source>,</source>
        <translation>,</translation>
    </message>
    <message>
        <source>&apos;space&apos;</source>
        <translation>&apos;Leerzeichen&apos;</translation>
    </message>
    <message>
        <source>Exif</source>
        <translation>Exif</translation>
    </message>
    <message>
        <source>fstop</source>
        <translation>Blende</translation>
    </message>
    <message>
        <source>iso</source>
        <translation>ISO</translation>
    </message>
    <message>
        <source>focal_length</source>
        <translation>Brennweite</translation>
    </message>
    <message>
        <source>lens</source>
        <translation>Objektiv</translation>
    </message>
    <message>
        <source>camera</source>
        <translation>Kamera</translation>
    </message>
    <message>
        <source>resolution (a x b)</source>
        <translation>Auflösung (a x b)</translation>
    </message>
    <message>
        <source>resolution (MP)</source>
        <translation>Auflösung (MP)</translation>
    </message>
    <message>
        <source>shutter speed (s)</source>
        <translation>Belichtungszeit (s)</translation>
    </message>
    <message>
        <source>user comment</source>
        <translation>Benutzerkommentar</translation>
    </message>
    <message>
        <source>File Extension</source>
        <translation>Dateiendung</translation>
    </message>
    <message>
        <source>keep as is</source>
        <translation>unverändert lassen</translation>
    </message>
    <message>
        <source>convert suffix to uppercase</source>
        <translation>Endung in Großbuchstaben</translation>
    </message>
    <message>
        <source>convert suffix to lowercase</source>
        <translation>Endung in Kleinbuchstaben</translation>
    </message>
    <message>
        <source>change .jpeg to .jpg</source>
        <translation>.jpeg in .jpg ändern</translation>
    </message>
    <message>
        <source>change .jpg to .jpeg</source>
        <translation>.jpg in .jpeg ändern</translation>
    </message>
    <message>
        <source>change .tiff to .tif</source>
        <translation>.tiff in .tif ändern</translation>
    </message>
    <message>
        <source>change .tif to .tiff</source>
        <translation>.tif in .tiff ändern</translation>
    </message>
    <message>
        <source>0-9, A-Z (Filename)</source>
        <translation>0-9, A-Z (Dateiname)</translation>
    </message>
    <message>
        <source>Z-A, 9-0 (Filename)</source>
        <translation>Z-A, 9-0 (Dateiname)</translation>
    </message>
    <message>
        <source>Recording Date (Exif) Increasing</source>
        <translation>Aufnahmedatum (Exif) aufsteigend</translation>
    </message>
    <message>
        <source>Recording Date (Exif) Decreasing</source>
        <translation>Aufnahmedatum (Exif) absteigend</translation>
    </message>
    <message>
        <source>Stars Decreasing (Same amount -&gt; Filename)</source>
        <translation>Sterne absteigend (gleiche Anzahl -&gt; Dateiname)</translation>
    </message>
    <message>
        <source>Stars Increasing (Same amount -&gt; Filename)</source>
        <translation>Sterne aufsteigend (gleiche Anzahl -&gt; Dateiname)</translation>
    </message>
    <message>
        <source>User defined</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <source>You have specified no file extension. Proceed with caution.</source>
        <translation>Sie haben keine Dateiendung angegeben. Vorsicht beim Fortfahren.</translation>
    </message>
    <message>
        <source>Edit Block</source>
        <translation>Baustein bearbeiten</translation>
    </message>
    <message>
        <source>New text:</source>
        <translation>Neuer Text:</translation>
    </message>
    <message>
        <source>Select files to rename</source>
        <translation>Dateien zum Umbenennen wählen</translation>
    </message>
    <message>
        <source>Overwrite preset?</source>
        <translation>Vorlage überschreiben?</translation>
    </message>
    <message>
        <source>A preset with name %1 already exists. Overwrite?</source>
        <translation>Eine Vorlage mit dem Namen %1 existiert bereits. Überschreiben?</translation>
    </message>
    <message>
        <source>Preset not saved</source>
        <translation>Vorlage nicht gespeichert</translation>
    </message>
    <message>
        <source>The preset &quot;%1&quot; could not be saved.
Its name may be too long or lead to the same file as another preset&apos;s name, or the presets folder may not be writable.</source>
        <translation>Die Vorlage „%1“ konnte nicht gespeichert werden.
Ihr Name ist vielleicht zu lang oder führt zur selben Datei wie der Name einer anderen Vorlage, oder der Vorlagenordner ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>Invalid preset file</source>
        <translation>Ungültige Vorlagendatei</translation>
    </message>
    <message>
        <source>This preset file can&apos;t be read.
Please check the file permissions and that the file actually contains a preset.</source>
        <translation>Diese Vorlagendatei kann nicht gelesen werden.
Bitte prüfen Sie die Zugriffsrechte und ob die Datei wirklich eine Vorlage enthält.</translation>
    </message>
    <message>
        <source>Name preset</source>
        <translation>Vorlage benennen</translation>
    </message>
    <message>
        <source>Preset name:</source>
        <translation>Name der Vorlage:</translation>
    </message>
    <message>
        <source>No preset name</source>
        <translation>Kein Vorlagenname</translation>
    </message>
    <message>
        <source>The presets name is empty. Please specify a name for the preset.</source>
        <translation>Der Name der Vorlage ist leer. Bitte geben Sie einen Namen für die Vorlage an.</translation>
    </message>
    <message>
        <source>Delete preset?</source>
        <translation>Vorlage löschen?</translation>
    </message>
    <message>
        <source>Do you really want to delete the preset &quot;%1&quot;?
This action can&apos;t be undone.</source>
        <translation>Wollen Sie die Vorlage „%1“ wirklich löschen?
Das kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>New preset name:</source>
        <translation>Neuer Name der Vorlage:</translation>
    </message>
    <message>
        <source>Preset files (*.vzk)</source>
        <translation>Vorlagendateien (*.vzk)</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>Export fehlgeschlagen</translation>
    </message>
    <message>
        <source>The preset could not be written to
%1</source>
        <translation>Die Vorlage konnte nicht geschrieben werden nach
%1</translation>
    </message>
    <message>
        <source>Rename files?</source>
        <translation>Dateien umbenennen?</translation>
    </message>
    <message>
        <source>You did not specify a file extension for the renamed files. Continue?</source>
        <translation>Sie haben für die umbenannten Dateien keine Dateiendung angegeben. Fortfahren?</translation>
    </message>
    <message>
        <source>Can&apos;t rename</source>
        <translation>Umbenennen nicht möglich</translation>
    </message>
    <message>
        <source>The new name &quot;%1&quot; of row %2 cannot be used: %3</source>
        <translation>Der neue Name „%1“ in Zeile %2 kann nicht verwendet werden: %3</translation>
    </message>
    <message>
        <source>Can&apos;t rename. There are at least two file which would be renamed to the same name.</source>
        <translation>Umbenennen nicht möglich. Mindestens zwei Dateien würden denselben Namen erhalten.</translation>
    </message>
    <message>
        <source>Renaming files</source>
        <translation>Dateien werden umbenannt</translation>
    </message>
    <message>
        <source>%1 of %2 files could not be renamed:</source>
        <translation>%1 von %2 Dateien konnten nicht umbenannt werden:</translation>
    </message>
    <message>
        <source>at least two of them would get the same name.</source>
        <translation>Mindestens zwei davon würden denselben Namen erhalten.</translation>
    </message>
    <message>
        <source>... and %1 more; see the log.</source>
        <translation>... und %1 weitere; siehe das Protokoll.</translation>
    </message>
    <message>
        <source>Files not renamed</source>
        <translation>Dateien nicht umbenannt</translation>
    </message>
    <message>
        <source>The rename did not start: no thread could be started for it (%1). No file was moved.</source>
        <translation>Das Umbenennen hat nicht begonnen: dafür konnte kein Thread gestartet werden (%1). Keine Datei wurde verschoben.</translation>
    </message>
    <message>
        <source>Waiting for thumbnail generation to finish</source>
        <translation>Warte auf das Ende der Vorschaubild-Erzeugung</translation>
    </message>
    <message>
        <source>This program reads the metadata of images with ExifTool by Phil Harvey.
ExifTool&apos;s home page: https://exiftool.org</source>
        <translation>Dieses Programm liest die Metadaten der Bilder mit ExifTool von Phil Harvey.
ExifTools Webseite: https://exiftool.org</translation>
    </message>
</context>
<context>
    <name>custom_tableview_header</name>
    <message>
        <source>Current Name, Sorted by: </source>
        <translation>Aktueller Name, sortiert nach: </translation>
    </message>
    <message>
        <source>Change to:</source>
        <translation>Ändern in:</translation>
    </message>
</context>
<context>
    <name>dialog_settings</name>
    <message>
        <source>Dot (.)</source>
        <translation>Punkt (.)</translation>
    </message>
    <message>
        <source>Comma (,)</source>
        <translation>Komma (,)</translation>
    </message>
    <message>
        <source>Remove trailing zeros from focal length</source>
        <translation>Nullen am Ende der Brennweite entfernen</translation>
    </message>
    <message>
        <source>Remove trailing zeros from fstop</source>
        <translation>Nullen am Ende der Blende entfernen</translation>
    </message>
    <message>
        <source>Display shutter speed as decimal (0.x)</source>
        <translation>Belichtungszeit als Dezimalzahl (0.x)</translation>
    </message>
    <message>
        <source>Display shutter speed as fraction (1/x)</source>
        <translation>Belichtungszeit als Bruch (1/x)</translation>
    </message>
    <message>
        <source>Allow replacing characters in file extensions</source>
        <translation>Ersetzen von Zeichen in Dateiendungen erlauben</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&lt;delete&gt;</source>
        <translation>&lt;löschen&gt;</translation>
    </message>
    <message>
        <source>Decimal separator for focal length:</source>
        <translation>Dezimaltrennzeichen der Brennweite:</translation>
    </message>
    <message>
        <source>Decimal separator for fstop:</source>
        <translation>Dezimaltrennzeichen der Blende:</translation>
    </message>
    <message>
        <source>Shutter Speed settings:</source>
        <translation>Belichtungszeit:</translation>
    </message>
    <message>
        <source>Decimal separator:</source>
        <translation>Dezimaltrennzeichen:</translation>
    </message>
    <message>
        <source>Character to use to indicate fraction:</source>
        <translation>Zeichen für den Bruchstrich:</translation>
    </message>
    <message>
        <source>Replace invalid characters in exif data with:</source>
        <translation>Ungültige Zeichen in Exif-Daten ersetzen durch:</translation>
    </message>
    <message>
        <source>Number of decimal places for exif data:</source>
        <translation>Anzahl der Nachkommastellen für Exif-Daten:</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
</context>
<context>
    <name>filename_blocks_widget</name>
    <message>
        <source>&lt;original filename&gt;</source>
        <translation>&lt;ursprünglicher Dateiname&gt;</translation>
    </message>
    <message>
        <source>&lt;original filename without numbers&gt;</source>
        <translation>&lt;ursprünglicher Dateiname ohne Ziffern&gt;</translation>
    </message>
    <message>
        <source>&lt;only numbers from original filename&gt;</source>
        <translation>&lt;nur Ziffern des ursprünglichen Dateinamens&gt;</translation>
    </message>
    <message>
        <source>Date: DD</source>
        <translation>Datum: TT</translation>
    </message>
    <message>
        <source>Date: MM</source>
        <translation>Datum: MM</translation>
    </message>
    <message>
        <source>Date: YYYY</source>
        <translation>Datum: JJJJ</translation>
    </message>
    <message>
        <source>Date: YYYY-MM-DD</source>
        <translation>Datum: JJJJ-MM-TT</translation>
    </message>
    <message>
        <source>Date: DD-MM-YYYY</source>
        <translation>Datum: TT-MM-JJJJ</translation>
    </message>
    <message>
        <source>Date: YYYY_MM_DD</source>
        <translation>Datum: JJJJ_MM_TT</translation>
    </message>
    <message>
        <source>Date: DD_MM_YYYY</source>
        <translation>Datum: TT_MM_JJJJ</translation>
    </message>
    <message>
        <source>Date: YYYY.MM.DD</source>
        <translation>Datum: JJJJ.MM.TT</translation>
    </message>
    <message>
        <source>Date: DD.MM.YYYY</source>
        <translation>Datum: TT.MM.JJJJ</translation>
    </message>
    <message>
        <source>Date: YY</source>
        <translation>Datum: JJ</translation>
    </message>
    <message>
        <source>Time: (HH)</source>
        <translation>Zeit: (HH)</translation>
    </message>
    <message>
        <source>Time: (MM)</source>
        <translation>Zeit: (MM)</translation>
    </message>
    <message>
        <source>Time: (SS)</source>
        <translation>Zeit: (SS)</translation>
    </message>
    <message>
        <source>Time: (HH-MM)</source>
        <translation>Zeit: (HH-MM)</translation>
    </message>
    <message>
        <source>Time: (HH_MM)</source>
        <translation>Zeit: (HH_MM)</translation>
    </message>
    <message>
        <source>Time: (HH.MM)</source>
        <translation>Zeit: (HH.MM)</translation>
    </message>
    <message>
        <source>_</source>
        <translation>_</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
    <message>
        <source>,</source>
        <translation>,</translation>
    </message>
    <message>
        <source>&apos;space&apos;</source>
        <translation>&apos;Leerzeichen&apos;</translation>
    </message>
    <message>
        <source>&lt;fstop&gt;</source>
        <translation>&lt;Blende&gt;</translation>
    </message>
    <message>
        <source>&lt;iso&gt;</source>
        <translation>&lt;ISO&gt;</translation>
    </message>
    <message>
        <source>&lt;focal length&gt;</source>
        <translation>&lt;Brennweite&gt;</translation>
    </message>
    <message>
        <source>&lt;lens&gt;</source>
        <translation>&lt;Objektiv&gt;</translation>
    </message>
    <message>
        <source>&lt;camera&gt;</source>
        <translation>&lt;Kamera&gt;</translation>
    </message>
    <message>
        <source>&lt;resolution (a x b)&gt;</source>
        <translation>&lt;Auflösung (a x b)&gt;</translation>
    </message>
    <message>
        <source>&lt;resolution (MP)&gt;</source>
        <translation>&lt;Auflösung (MP)&gt;</translation>
    </message>
    <message>
        <source>&lt;shutter speed (s)&gt;</source>
        <translation>&lt;Belichtungszeit (s)&gt;</translation>
    </message>
    <message>
        <source>&lt;user comment&gt;</source>
        <translation>&lt;Benutzerkommentar&gt;</translation>
    </message>
    <message>
        <source>.(as is)</source>
        <translation>.(unverändert)</translation>
    </message>
    <message>
        <source>.FORMAT</source>
        <translation>.FORMAT</translation>
    </message>
    <message>
        <source>.format</source>
        <translation>.format</translation>
    </message>
    <message>
        <source>.jpeg -&gt; .jpg</source>
        <translation>.jpeg -&gt; .jpg</translation>
    </message>
    <message>
        <source>.jpg -&gt; .jpeg</source>
        <translation>.jpg -&gt; .jpeg</translation>
    </message>
    <message>
        <source>.tiff -&gt; .tif</source>
        <translation>.tiff -&gt; .tif</translation>
    </message>
    <message>
        <source>.tif -&gt; .tiff</source>
        <translation>.tif -&gt; .tiff</translation>
    </message>
    <message>
        <source>%1(%2)</source>
        <translation>%1(%2)</translation>
    </message>
    <message>
        <source>Edit Block</source>
        <translation>Baustein bearbeiten</translation>
    </message>
    <message>
        <source>New text:</source>
        <translation>Neuer Text:</translation>
    </message>
</context>
<context>
    <name>filenames_list_model</name>
    <message>
        <source>The new name is empty.</source>
        <translation>Der neue Name ist leer.</translation>
    </message>
    <message>
        <source>The new name &quot;%1&quot; is not a file name.</source>
        <translation>Der neue Name „%1“ ist kein Dateiname.</translation>
    </message>
    <message>
        <source>The new name holds a &quot;/&quot;.</source>
        <translation>Der neue Name enthält ein „/“.</translation>
    </message>
    <message>
        <source>The new name holds a NUL character.</source>
        <translation>Der neue Name enthält ein NUL-Zeichen.</translation>
    </message>
</context>
<context>
    <name>presets_model</name>
    <message>
        <source>Preset %01</source>
        <translation>Vorlage %01</translation>
    </message>
</context>
<context>
    <name>rename_failure</name>
    <message>
        <source>the file stayed in use by the thumbnail maker</source>
        <translation>die Datei blieb von der Vorschaubild-Erzeugung belegt</translation>
    </message>
    <message>
        <source>the new name is empty</source>
        <translation>der neue Name ist leer</translation>
    </message>
    <message>
        <source>another file would get the same name</source>
        <translation>eine andere Datei würde denselben Namen erhalten</translation>
    </message>
    <message>
        <source>it swaps names with a file that could not be renamed</source>
        <translation>sie tauscht den Namen mit einer Datei, die nicht umbenannt werden konnte</translation>
    </message>
    <message>
        <source>a file with the new name already exists</source>
        <translation>eine Datei mit dem neuen Namen existiert bereits</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>keine Berechtigung</translation>
    </message>
    <message>
        <source>the new name is too long</source>
        <translation>der neue Name ist zu lang</translation>
    </message>
    <message>
        <source>the file is gone</source>
        <translation>die Datei ist nicht mehr vorhanden</translation>
    </message>
    <message>
        <source>the folder is read-only</source>
        <translation>der Ordner ist schreibgeschützt</translation>
    </message>
    <message>
        <source>the folder of the new name does not exist</source>
        <translation>der Ordner des neuen Namens existiert nicht</translation>
    </message>
    <message>
        <source>after the renames its folder does not list it exactly once; the file system may have lost it</source>
        <translation>nach dem Umbenennen führt ihr Ordner sie nicht genau einmal auf; das Dateisystem hat sie womöglich verloren</translation>
    </message>
    <message>
        <source>after the rename its folder no longer listed it, so it was given its old name back</source>
        <translation>nach dem Umbenennen führte ihr Ordner sie nicht mehr auf, daher hat sie ihren alten Namen zurückerhalten</translation>
    </message>
    <message>
        <source>an earlier rename in its folder garbled the folder&apos;s listing, so it was not renamed</source>
        <translation>ein früheres Umbenennen in ihrem Ordner hat dessen Auflistung verfälscht, daher wurde sie nicht umbenannt</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>its folder lists garbled names, after which a longer name could be lost; check the disk first</source>
        <translation>ihr Ordner führt verfälschte Namen auf, hinter denen ein längerer Name verloren gehen könnte; prüfen Sie zuerst den Datenträger</translation>
    </message>
    <message>
        <source>after a rename in its folder it can&apos;t be found any more; the file system may have lost it</source>
        <translation>nach einem Umbenennen in ihrem Ordner ist sie nicht mehr auffindbar; das Dateisystem hat sie womöglich verloren</translation>
    </message>
    <message>
        <source>after an earlier rename in its folder another of the files being renamed can&apos;t be found any more, so it was not renamed</source>
        <translation>nach einem früheren Umbenennen in ihrem Ordner ist eine andere der umzubenennenden Dateien nicht mehr auffindbar, daher wurde sie nicht umbenannt</translation>
    </message>
    <message>
        <source>the new name is too long for this card&apos;s folders through fusefat, which takes %1 characters at most there; choose a shorter name</source>
        <translation>der neue Name ist für die Ordner dieser Karte über fusefat zu lang, das dort höchstens %1 Zeichen annimmt; wählen Sie einen kürzeren Namen</translation>
    </message>
    <message>
        <source>the new name may be too long for this card&apos;s folders through fusefat: the card&apos;s cluster size can&apos;t be read, and on the smallest clusters fusefat takes %1 characters at most; choose a shorter name</source>
        <translation>der neue Name ist für die Ordner dieser Karte über fusefat womöglich zu lang: die Clustergröße der Karte lässt sich nicht lesen, und bei den kleinsten Clustern nimmt fusefat höchstens %1 Zeichen an; wählen Sie einen kürzeren Namen</translation>
    </message>
    <message>
        <source>it is now named &quot;%1&quot;</source>
        <translation>sie heißt jetzt „%1“</translation>
    </message>
</context>
<context>
    <name>replace_block_widget</name>
    <message>
        <source>Do you want to replace the current substitution for &apos;%1&apos; (&apos;%2&apos;) with &apos;%3&apos;?</source>
        <translation>Wollen Sie die bisherige Ersetzung für &apos;%1&apos; (&apos;%2&apos;) durch &apos;%3&apos; ersetzen?</translation>
    </message>
    <message>
        <source>Replace substitution?</source>
        <translation>Ersetzung ersetzen?</translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation>%1 löschen</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 zu %2</translation>
    </message>
</context>
</TS>
