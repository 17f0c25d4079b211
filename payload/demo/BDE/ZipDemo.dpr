program ZipDemo;

uses
  Forms,
  ZipDemoMain in 'ZipDemoMain.pas' {frmZipDemo};

{$R *.RES}

begin
  Application.Initialize;
  Application.Title := 'Quillet ZIP-code demo';
  Application.CreateForm(TfrmZipDemo, frmZipDemo);
  Application.Run;
end.
