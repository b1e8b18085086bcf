<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>QObject</name>
    <message>
        <source>Out Of Memory while creating an image.</source>
        <translation>Memoria insufficiente durante la creazione di un'immagine.</translation>
    </message>
    <message>
        <source>There seems to be not enough usable memory.
You can work with smaller images or use a 64-bit version of this program to avoid this problem. %1 %2</source>
        <translation>Sembra che la memoria utilizzabile non sia sufficiente.
Per evitare il problema puoi lavorare con immagini più piccole o usare una versione a 64 bit di questo programma. %1 %2</translation>
    </message>
    <message>
        <source>Application language changed</source>
        <translation>Lingua dell'applicazione modificata</translation>
    </message>
    <message>
        <source>The application language has been changed.
The application needs to be restarted to use the new language.</source>
        <translation>La lingua dell'applicazione è stata modificata.
È necessario riavviare l'applicazione per usare la nuova lingua.</translation>
    </message>
    <message>
        <source>Continue working</source>
        <translation>Continua a lavorare</translation>
    </message>
    <message>
        <source>Quit now</source>
        <translation>Esci ora</translation>
    </message>
    <message>
        <source>%1 encountered a fatal error and must be terminated:
%2</source>
        <translation>%1 ha riscontrato un errore irreversibile e deve essere chiuso:
%2</translation>
    </message>
    <message>
        <source>Fatal error</source>
        <translation>Errore irreversibile</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Guida</translation>
    </message>
    <message>
        <source>No browser could open the help page. You can open it yourself:
%1</source>
        <translation>Nessun browser ha potuto aprire la pagina della guida. Può aprirla da sé:
%1</translation>
    </message>
</context>
<context>
    <name>orv::application_log</name>
    <message>
        <source>Application Log</source>
        <translation>Registro dell'applicazione</translation>
    </message>
    <message>
        <source>Save to disk</source>
        <translation>Salva su disco</translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation>Cancella registro</translation>
    </message>
    <message>
        <source>Network report</source>
        <translation>Rapporto di rete</translation>
    </message>
    <message>
        <source>[%1 bytes of older output were dropped while the log window was hidden]
</source>
        <translation>[%1 byte di output meno recente sono stati scartati mentre la finestra del registro era nascosta]
</translation>
    </message>
    <message>
        <source>Failed to save application logs</source>
        <translation>Impossibile salvare i registri dell'applicazione</translation>
    </message>
    <message>
        <source>Can't save the application logs to
%1

You might not have write permission or the disk might be full.</source>
        <translation>Impossibile salvare i registri dell'applicazione in
%1

Potresti non avere i permessi di scrittura oppure il disco potrebbe essere pieno.</translation>
    </message>
    <message>
        <source>Failed to write the complete application logs to
%1

Could only write %2/%3 bytes. The disk might be full.</source>
        <translation>Impossibile scrivere completamente i registri dell'applicazione in
%1

È stato possibile scrivere solo %2/%3 byte. Il disco potrebbe essere pieno.</translation>
    </message>
    <message>
        <source>Application logs saved</source>
        <translation>Registri dell'applicazione salvati</translation>
    </message>
    <message>
        <source>The application logs were saved to
%1</source>
        <translation>I registri dell'applicazione sono stati salvati in
%1</translation>
    </message>
    <message>
        <source>Clear application logs</source>
        <translation>Cancella i registri dell'applicazione</translation>
    </message>
    <message>
        <source>Do you really want to clear the application logs?</source>
        <translation>Vuoi davvero cancellare i registri dell'applicazione?</translation>
    </message>
</context>
<context>
    <name>orv::dialog_3rd_part_lib_info</name>
    <message>
        <source>About 3rd party libraries</source>
        <translation>Informazioni sulle librerie di terze parti</translation>
    </message>
    <message>
        <source>%1 uses the following open source and/or 3rd party libraries:</source>
        <translation>%1 utilizza le seguenti librerie open source e/o di terze parti:</translation>
    </message>
    <message>
        <source>This software dynamically links to Qt which is licensed under the LGPL license.
The source code of the Qt SDK can be found at https://download.qt.io.</source>
        <translation>Questo software si collega dinamicamente a Qt, distribuito con licenza LGPL.
Il codice sorgente dell'SDK di Qt è disponibile su https://download.qt.io.</translation>
    </message>
</context>
<context>
    <name>orv::dialog_about</name>
    <message>
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Versione:</translation>
    </message>
    <message>
        <source>Webseite:</source>
        <translation>Sito web:</translation>
    </message>
    <message>
        <source>Click here for 3rd party library information</source>
        <translation>Fai clic qui per informazioni sulle librerie di terze parti</translation>
    </message>
    <message>
        <source>© %1 Quorvane. All rights reserved.</source>
        <translation>© %1 Quorvane. Tutti i diritti riservati.</translation>
    </message>
    <message>
        <source>This software uses ExifTool by Phil Harvey.
See https://exiftool.org for details.</source>
        <translation>Questo software utilizza ExifTool di Phil Harvey.
Vedi https://exiftool.org per i dettagli.</translation>
    </message>
    <message>
        <source>This software uses the FreeImage open source image library.
See https://freeimage.sourceforge.io for details.
FreeImage is used under the FIPL, version 1.0.</source>
        <translation>Questo software utilizza la libreria di immagini open source FreeImage.
Vedi https://freeimage.sourceforge.io per i dettagli.
FreeImage è utilizzato secondo la FIPL, versione 1.0.</translation>
    </message>
    <message>
        <source>This software uses the Little CMS open source color management library.
See https://www.littlecms.com for details.</source>
        <translation>Questo software utilizza la libreria open source di gestione del colore Little CMS.
Vedi https://www.littlecms.com per i dettagli.</translation>
    </message>
</context>
</TS>
