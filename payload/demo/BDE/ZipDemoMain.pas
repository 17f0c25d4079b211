unit ZipDemoMain;

{ Looks up a ZIP code in the shared ZIP-code table with the Quillet
  data-aware editor. }

interface

uses
  Windows, SysUtils, Classes, Controls, Forms, StdCtrls, Db, DBTables,
  QuilletBDE;

type
  TfrmZipDemo = class(TForm)
    tblZipCodes: TTable;
    dsZipCodes: TDataSource;
    edZip: TDBQuilletBDE;
    lblCity: TLabel;
    procedure FormCreate(Sender: TObject);
  end;

var
  frmZipDemo: TfrmZipDemo;

implementation

{$R *.DFM}

procedure TfrmZipDemo.FormCreate(Sender: TObject);
begin
  tblZipCodes.DatabaseName := 'C:\Program Files\Kelverin\Common\Databases';
  tblZipCodes.TableName := 'ZIPCODES.DBF';
  tblZipCodes.IndexName := 'ZIPCODES.NDX';
  tblZipCodes.Open;
end;

end.
